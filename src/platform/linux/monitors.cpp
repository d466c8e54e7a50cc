#include "platform/linux/monitors.h"

namespace kivo::platform::linux_desktop {

GdkMonitor* monitor_at_physical(GdkDisplay* display, std::int32_t x, std::int32_t y) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle bounds;
    gdk_monitor_get_geometry(monitor, &bounds);
    const std::int64_t scale = gdk_monitor_get_scale_factor(monitor);
    const std::int64_t left = bounds.x * scale, top = bounds.y * scale;
    if (x >= left && x < left + bounds.width * scale && y >= top && y < top + bounds.height * scale)
      return monitor;
  }
  return nullptr;
}

}  // namespace kivo::platform::linux_desktop
