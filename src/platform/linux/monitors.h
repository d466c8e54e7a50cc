// Which monitor holds a point given in physical pixels, GDK measuring monitors in scaled ones; and the
// work area of a monitor, remembered between placements.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace kivo::platform::linux_desktop {

// None (nullptr) when no monitor contains the point.
GdkMonitor* monitor_at_physical(GdkDisplay* display, std::int32_t x, std::int32_t y);

// Main thread. gdk_monitor_get_workarea reads the root window's properties from the server at every
// call, round trips on the shortcut's path; on X11 the answer is kept until those properties, the
// monitors or their scale change.
GdkRectangle monitor_work_area(GdkMonitor* monitor);

}  // namespace kivo::platform::linux_desktop
