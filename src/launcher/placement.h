// Where the launcher, the settings view and the toast go on a monitor's work area, in physical
// pixels. Pure arithmetic, so every rule can be checked with any monitor layout.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/desktop.h"
#include "platform/host.h"

namespace kivo::launcher {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A logical length (or a coordinate) as physical pixels: truncated toward zero, saturated at the
// 32-bit limits, a non-number giving 0.
std::int32_t to_pixels(double value);

// The launcher panel below the anchor (above it when it would pass the bottom), or centred
// horizontally a quarter down the work area without one; always clamped onto the work area.
platform::PhysicalPosition launcher_position(const platform::Monitor& monitor, std::optional<Point> anchor);
// The settings view centred on the work area.
platform::PhysicalPosition settings_position(const platform::Monitor& monitor);
// The toast at the bottom centre, not clamped.
platform::PhysicalPosition toast_position(const platform::Monitor& monitor);

}  // namespace kivo::launcher
