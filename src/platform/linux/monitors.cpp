/*
 * Finds the monitor under a point given in physical pixels by scaling each monitor's GDK geometry.
 * On X11 it also keeps each monitor's work area in one process-wide map and clears the whole map
 * when a work-area property of the root window changes or monitors come, go or change. The watch
 * is set up once, on the first X11 work-area query, and none of this state is locked.
 */
#include "platform/linux/monitors.h"

#include <gdk/gdkx.h>

#include <map>
#include <string_view>

namespace kivo::platform::linux_desktop {
namespace {

// The scale is kept with the area so that an entry read at another scale is not reused.
struct KnownArea {
  int scale = 1;
  GdkRectangle area{};
};

struct WorkAreas {
  bool watching = false;
  std::map<GdkMonitor*, KnownArea> known;
};

WorkAreas& work_areas() {
  static WorkAreas areas;
  return areas;
}

// The whole map is cleared because a root property change or a monitor change can move every
// monitor's area. Clearing everything also drops keys for monitors that no longer exist.
void forget_work_areas() { work_areas().known.clear(); }

// The root window's properties GDK takes a work area from: GTK's own per desktop, else the window
// manager's, and which desktop is the current one.
bool names_a_work_area(GdkDisplay* display, Atom atom) {
  const char* text = gdk_x11_get_xatom_name_for_display(display, atom);
  if (!text) return false;
  const std::string_view name(text);
  return name == "_NET_WORKAREA" || name == "_NET_CURRENT_DESKTOP" || name.starts_with("_GTK_WORKAREAS");
}

// Every root event passes through here, and returning GDK_FILTER_CONTINUE lets GDK handle it as
// usual.
GdkFilterReturn watch_root(GdkXEvent* native, GdkEvent*, gpointer display) {
  const auto& event = *static_cast<XEvent*>(native);
  if (event.type == PropertyNotify &&
      names_a_work_area(static_cast<GdkDisplay*>(display), event.xproperty.atom))
    forget_work_areas();
  return GDK_FILTER_CONTINUE;
}

void on_monitors_changed() { forget_work_areas(); }

// The watching flag makes this run at most once per process. The property-change bit is added to
// the root's existing event mask, so no other selected events are lost.
void watch_work_areas(GdkDisplay* display) {
  auto& areas = work_areas();
  if (areas.watching) return;
  areas.watching = true;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  GdkWindow* root = gdk_screen_get_root_window(screen);
  gdk_window_set_events(root,
                        static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, watch_root, display);
  g_signal_connect_swapped(display, "monitor-added", G_CALLBACK(on_monitors_changed), nullptr);
  g_signal_connect_swapped(display, "monitor-removed", G_CALLBACK(on_monitors_changed), nullptr);
  g_signal_connect_swapped(screen, "monitors-changed", G_CALLBACK(on_monitors_changed), nullptr);
}

}  // namespace

GdkMonitor* monitor_at_physical(GdkDisplay* display, std::int32_t x, std::int32_t y) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle bounds;
    gdk_monitor_get_geometry(monitor, &bounds);
    const std::int64_t scale = gdk_monitor_get_scale_factor(monitor);
    // The products are 64-bit so that large coordinates times the scale cannot overflow. For
    // example, geometry {1920, 0, 1280, 720} at scale 2 covers physical x from 3840 up to, but not
    // including, 6400.
    const std::int64_t left = bounds.x * scale, top = bounds.y * scale;
    // The right and bottom edges are excluded, so a point on a shared border belongs to only one
    // monitor, and the first match wins.
    if (x >= left && x < left + bounds.width * scale && y >= top && y < top + bounds.height * scale)
      return monitor;
  }
  return nullptr;
}

GdkRectangle monitor_work_area(GdkMonitor* monitor) {
  GdkDisplay* display = gdk_monitor_get_display(monitor);
  KnownArea read{gdk_monitor_get_scale_factor(monitor), {}};
  // Other backends get no cache and are asked afresh on every call.
  if (!GDK_IS_X11_DISPLAY(display)) {
    gdk_monitor_get_workarea(monitor, &read.area);
    return read.area;
  }
  watch_work_areas(display);
  auto& known = work_areas().known;
  // GDK gives the area in scaled pixels: a new scale changes it.
  if (const auto found = known.find(monitor); found != known.end() && found->second.scale == read.scale)
    return found->second.area;
  gdk_monitor_get_workarea(monitor, &read.area);
  // Replaces an entry that was kept for an older scale.
  known.insert_or_assign(monitor, read);
  return read.area;
}

}  // namespace kivo::platform::linux_desktop
