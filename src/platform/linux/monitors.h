// Which monitor holds a point given in physical pixels; GDK measures monitors in scaled ones.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace kivo::platform::linux_desktop {

// None (nullptr) when no monitor contains the point.
GdkMonitor* monitor_at_physical(GdkDisplay* display, std::int32_t x, std::int32_t y);

}  // namespace kivo::platform::linux_desktop
