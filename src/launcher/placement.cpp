/*
 * Works out where the launcher, the settings view and the toast go on a monitor's work area, in
 * physical pixels. Each entry point widens the work area to 64 bits and scales the window's
 * logical size by the monitor's scale through `to_pixels`. It then computes a top-left corner and
 * narrows it back to 32 bits through `position`, which saturates. Only the launcher's corner is
 * clamped onto the work area; the settings view only keeps a non-negative offset, and the toast is
 * not clamped.
 */
#include "launcher/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/windows.h"

namespace kivo::launcher {
namespace {

constexpr int kLauncherLeftShift = 24;
constexpr int kLauncherGap = 12;
constexpr int kToastBottomGap = 48;

// Clamps a 64-bit coordinate into the int32 range, so a corner far outside the screen becomes the
// int32 limit instead of wrapping.
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The work area in 64 bits, so no sum or difference below can overflow.
struct Area {
  std::int64_t left, top, width, height;
  explicit Area(const platform::WorkArea& area)
      : left(area.x), top(area.y), width(area.width), height(area.height) {}
};

std::int64_t scaled(int logical, double scale) { return to_pixels(logical * scale); }

// Keeps [start, start + size) inside [low, low + span), at the low edge when it does not fit.
std::int64_t clamp_onto(std::int64_t start, std::int64_t size, std::int64_t low, std::int64_t span) {
  // Example: start 1900, size 400, low 0, span 1920 gives min(1900, max(0, 1520)) = 1520. When
  // size exceeds span, the max picks low, so the window is pinned to the low edge.
  if (start < low) return low;
  return std::min(start, std::max(low, low + span - size));
}

platform::PhysicalPosition position(std::int64_t x, std::int64_t y) { return {saturate(x), saturate(y)}; }

}  // namespace

std::int32_t to_pixels(double value) {
  // Casting NaN or an out-of-range double to an integer is undefined, so those cases are answered
  // before the cast.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  // The cast truncates toward zero: 36.9 gives 36 and -0.5 gives 0.
  return static_cast<std::int32_t>(value);
}

platform::PhysicalPosition launcher_position(const platform::Monitor& monitor, std::optional<Point> anchor) {
  const Area area(monitor.work_area);
  const std::int64_t width = scaled(kLauncherSize.width, monitor.scale);
  const std::int64_t height = scaled(kLauncherSize.height, monitor.scale);
  std::int64_t x = 0;
  std::int64_t y = 0;
  if (anchor) {
    // The panel starts a little left of the anchor, by the scaled left shift.
    x = std::int64_t{anchor->x} - scaled(kLauncherLeftShift, monitor.scale);
    const std::int64_t gap = scaled(kLauncherGap, monitor.scale);
    // Example: bottom at 1080, anchor y 900, gap 12 and a 400-pixel panel give 1312 > 1080, so y
    // becomes 900 - 412 = 488. A panel placed above can still leave the top edge; the final clamp
    // pins it there.
    const bool fits_below = anchor->y + gap + height <= area.top + area.height;
    y = fits_below ? anchor->y + gap : anchor->y - (gap + height);
  } else {
    x = area.left + (area.width - width) / 2;
    y = area.top + area.height / 4;
  }
  // Both axes are clamped, so an anchor near any edge still keeps the panel on the work area when
  // it fits.
  return position(clamp_onto(x, width, area.left, area.width), clamp_onto(y, height, area.top, area.height));
}

platform::PhysicalPosition settings_position(const platform::Monitor& monitor) {
  const Area area(monitor.work_area);
  const std::int64_t width = scaled(kSettingsSize.width, monitor.scale);
  const std::int64_t height = scaled(kSettingsSize.height, monitor.scale);
  // The max keeps a view larger than the work area at its left or top edge instead of giving a
  // negative offset.
  return position(area.left + std::max<std::int64_t>(area.width - width, 0) / 2,
                  area.top + std::max<std::int64_t>(area.height - height, 0) / 2);
}

platform::PhysicalPosition toast_position(const platform::Monitor& monitor) {
  const Area area(monitor.work_area);
  const std::int64_t width = scaled(kToastSize.width, monitor.scale);
  const std::int64_t height = scaled(kToastSize.height, monitor.scale);
  const std::int64_t gap = scaled(kToastBottomGap, monitor.scale);
  // A toast wider than the work area gets an x left of `area.left`.
  return position(area.left + (area.width - width) / 2, area.top + area.height - (gap + height));
}

}  // namespace kivo::launcher
