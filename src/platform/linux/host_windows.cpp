#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <iostream>

#include "platform/linux/monitors.h"
#include "platform/linux/window.h"
#include "platform/linux/x11_connection.h"

namespace kivo::platform::linux_desktop {
namespace {

// Whether the event gives `window` the focus while a keyboard grab is in force, as the core protocol
// or XInput 2 (which GTK reads when the server has it) reports it.
bool focused_while_grabbed(const XEvent& event, ::Window window) {
  if (event.type == FocusIn)
    return event.xfocus.window == window && event.xfocus.mode == NotifyWhileGrabbed &&
           event.xfocus.detail != NotifyPointer;
  const auto* focus = static_cast<const XIFocusInEvent*>(xinput_event(event, XI_FocusIn));
  return focus && focus->event == window && focus->mode == XINotifyWhileGrabbed &&
         focus->detail != XINotifyPointer;
}

// Whether `event` takes the focus from `window`, as the core protocol or XInput 2 reports it.
bool focus_left(const XEvent& event, ::Window window) {
  if (event.type == FocusOut) return event.xfocus.window == window;
  const auto* focus = static_cast<const XIFocusOutEvent*>(xinput_event(event, XI_FocusOut));
  return focus && focus->event == window;
}

// GTK tells a window of the focus the window manager gives it during a keyboard grab only once the
// grab ends; the launcher's own hold of the keys typed behind the shortcut is such a grab, and it
// waits for that very focus to end. The focus losses are noted for on_focus_out.
GdkFilterReturn watch_focus(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* window = static_cast<LinuxHost::Window*>(data);
  GdkWindow* surface = gtk_widget_get_window(window->toplevel);
  if (!surface) return GDK_FILTER_CONTINUE;
  const auto& event = *static_cast<XEvent*>(native);
  if (focus_left(event, GDK_WINDOW_XID(surface))) window->focus_left_at = event.xany.serial;
  if (focused_while_grabbed(event, GDK_WINDOW_XID(surface)))
    window->host.on_window_event(*window, WindowEvent::Focused);
  return GDK_FILTER_CONTINUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<LinuxHost::Window*>(data);
  window->host.on_window_event(*window, WindowEvent::CloseRequested);
  return TRUE;  // never destroyed here: the handler decides what closing means
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<LinuxHost::Window*>(data);
  window->host.on_window_event(*window, WindowEvent::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<LinuxHost::Window*>(data);
  // A busy loop reads events late: a focus the server took before it saw the latest showing was
  // that of an earlier one, and this showing has not lost it.
  if (window->focus_left_at < window->shown_from) return FALSE;
  window->host.on_window_event(*window, WindowEvent::FocusLost);
  return FALSE;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<LinuxHost::Window*>(data);
  // Only the embedded page may talk to the native side.
  const char* uri = webkit_web_view_get_uri(window->view);
  if (!uri || !is_own_page(uri)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  const GCharPtr text(jsc_value_to_string(value));
  window->host.on_page_message(*window, text.get());
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<LinuxHost::Window*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) window->host.on_page_committed(*window);
}

const char* termination_name(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded the memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended";
  }
  return "unknown reason";
}

// A page whose web process ended would stay blank for the rest of the run, so it is loaded again,
// a few times at most: a page that brings its process down at every load must not keep it busy.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<LinuxHost::Window*>(data);
  const bool again = window->reloads_left > 0;
  std::cerr << "kivo: the page of window " << window->spec.label << " lost its web process ("
            << termination_name(reason) << ")" << (again ? "; loading it again" : "") << "\n";
  if (!again) return;
  --window->reloads_left;
  webkit_web_view_load_uri(view, page_address(window->spec.page).c_str());
}

// A window that is not resizable is held at its size by equal minimum and maximum, so GTK does not
// shrink it to what the webview asks for.
struct SizeHints {
  GdkGeometry geometry{};
  GdkWindowHints mask = static_cast<GdkWindowHints>(0);
};

SizeHints size_hints(const WindowSpec& spec, LogicalSize size) {
  const LogicalSize min = spec.resizable ? spec.min_inner_size.value_or(LogicalSize{}) : size;
  const std::optional<LogicalSize> max = spec.resizable ? spec.max_inner_size : size;
  SizeHints hints;
  int mask = 0;
  if (min.width > 0 || min.height > 0) {
    hints.geometry.min_width = min.width;
    hints.geometry.min_height = min.height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (max) {
    hints.geometry.max_width = max->width;
    hints.geometry.max_height = max->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  hints.mask = static_cast<GdkWindowHints>(mask);
  return hints;
}

// GTK's own flag for a window that is not resizable is left alone: with it GTK reads the monitor and
// its work area from the server at every layout, the showing's included. The equal minimum and
// maximum hold the size as well, and tell the window manager the window cannot be resized.
void apply_size(GtkWindow* toplevel, const WindowSpec& spec, LogicalSize size) {
  gtk_window_set_default_size(toplevel, size.width, size.height);
  SizeHints hints = size_hints(spec, size);
  if (hints.mask) gtk_window_set_geometry_hints(toplevel, nullptr, &hints.geometry, hints.mask);
}

// GTK applies a size and a place in its next layout pass, and only what differs from its own last
// request: a move of a mapped window bypasses that record, and the window manager holds a fixed-size
// window to its old hints until GTK gets round to new ones. So a showing hands both to the window
// manager itself first, and the window appears at the size and place just asked for.
void push_geometry(const LinuxHost::Window& window) {
  GdkWindow* surface = gtk_widget_get_window(window.toplevel);
  if (!surface) return;
  SizeHints hints = size_hints(window.spec, window.size);
  if (window.place) hints.mask = static_cast<GdkWindowHints>(hints.mask | GDK_HINT_USER_POS);
  if (hints.mask) gdk_window_set_geometry_hints(surface, &hints.geometry, hints.mask);
  if (window.place)
    gdk_window_move_resize(surface, window.place->x, window.place->y, window.size.width, window.size.height);
  else
    gdk_window_resize(surface, window.size.width, window.size.height);
}

void apply_behaviour(GtkWindow* toplevel, const WindowSpec& spec) {
  gtk_window_set_title(toplevel, spec.title.c_str());
  gtk_window_set_decorated(toplevel, spec.decorations);
  gtk_window_set_skip_taskbar_hint(toplevel, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(toplevel, spec.skip_taskbar);
  gtk_window_set_keep_above(toplevel, spec.always_on_top);
  if (!spec.activatable) {
    gtk_window_set_accept_focus(toplevel, FALSE);
    gtk_window_set_type_hint(toplevel, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  }
  if (!spec.activatable || !spec.focus_on_show) gtk_window_set_focus_on_map(toplevel, FALSE);
}

}  // namespace

LinuxHost::Window::Window(LinuxHost& owner, const WindowSpec& window_spec, WebRuntime& web)
    : host(owner),
      spec(window_spec),
      content(webkit_user_content_manager_new()),
      size(window_spec.inner_size) {
  toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  apply_size(GTK_WINDOW(toplevel), spec, spec.inner_size);
  apply_behaviour(GTK_WINDOW(toplevel), spec);
  view = web.create_view(content.get());
  if (!spec.focus_on_show) gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
  gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(toplevel, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(toplevel, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(content.get(), (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  webkit_web_view_load_uri(view, page_address(spec.page).c_str());
  // Realized now rather than at the first showing, so that one costs what later ones do.
  gtk_widget_realize(toplevel);
  if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(toplevel))) gdk_window_add_filter(nullptr, watch_focus, this);
}

LinuxHost::Window::~Window() {
  gdk_window_remove_filter(nullptr, watch_focus, this);
  g_signal_handlers_disconnect_by_data(content.get(), this);
  g_signal_handlers_disconnect_by_data(view, this);
  gtk_widget_destroy(toplevel);
}

std::expected<void, std::string> LinuxHost::create_window(const WindowSpec& spec) {
  if (!on_main_thread()) {
    using Result = std::expected<void, std::string>;
    return ask_main<Result>([&] { return create_window(spec); },
                            std::unexpected(std::string("Kivo is closing.")));
  }
  if (!ensure_display()) return std::unexpected("The display is not available.");
  if (windows_.contains(spec.label))
    return std::unexpected("A window labelled " + spec.label + " already exists.");
  set_default_icon();
  if (!web_) web_ = std::make_unique<WebRuntime>(context_);
  auto window = std::make_unique<Window>(*this, spec, *web_);
  windows_.emplace(spec.label, std::move(window));
  if (spec.visible) show_window(spec.label);
  return {};
}

LinuxHost::Window* LinuxHost::find(const std::string& label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

bool LinuxHost::has_window(const std::string& label) const {
  return ask_main<bool>([&] { return find(label) != nullptr; }, false);
}

bool LinuxHost::is_visible(const std::string& label) const {
  return ask_main<bool>(
      [&] {
        const Window* window = find(label);
        return window && gtk_widget_get_visible(window->toplevel);
      },
      false);
}

// The window calls below may come from any thread; they run on the main loop in the order given.
void LinuxHost::show_window(const std::string& label) {
  on_main([this, label] { show_now(label); });
}

void LinuxHost::hide_window(const std::string& label) {
  on_main([this, label] {
    if (Window* window = find(label)) gtk_widget_hide(window->toplevel);
  });
}

void LinuxHost::focus_window(const std::string& label) {
  on_main([this, label] { focus_now(label); });
}

void LinuxHost::move_window(const std::string& label, PhysicalPosition position) {
  on_main([this, label, position] { move_now(label, position); });
}

void LinuxHost::resize_window(const std::string& label, LogicalSize size) {
  on_main([this, label, size] { resize_now(label, size); });
}

void LinuxHost::center_window(const std::string& label) {
  on_main([this, label] { center_now(label); });
}

void LinuxHost::show_now(const std::string& label) {
  Window* window = find(label);
  if (!window) return;
  GdkDisplay* display = gtk_widget_get_display(window->toplevel);
  if (GDK_IS_X11_DISPLAY(display)) window->shown_from = NextRequest(GDK_DISPLAY_XDISPLAY(display));
  push_geometry(*window);
  if (window->spec.activatable && window->spec.focus_on_show) {
    gtk_window_present(GTK_WINDOW(window->toplevel));
  } else {
    gtk_widget_show(window->toplevel);
  }
  // Xlib sends what it has buffered when the loop looks for events only while none are queued: with
  // events waiting to be read the window would appear at the next round trip, whenever that comes.
  gdk_display_flush(display);
}

void LinuxHost::focus_now(const std::string& label) {
  Window* window = find(label);
  if (!window || !window->spec.activatable) return;
  gtk_window_present(GTK_WINDOW(window->toplevel));
  gtk_widget_grab_focus(GTK_WIDGET(window->view));
  // Sent at once, as a showing is (show_now): a window out of the taskbar may get the focus from the
  // window manager only on this request, not as it maps.
  gdk_display_flush(gtk_widget_get_display(window->toplevel));
}

// GTK places windows in logical pixels: divide by the scale of the monitor under the point.
void LinuxHost::move_now(const std::string& label, PhysicalPosition position) {
  Window* window = find(label);
  if (!window) return;
  GdkMonitor* monitor = monitor_at_physical(gtk_widget_get_display(window->toplevel), position.x, position.y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  window->place = Window::Place{position.x / scale, position.y / scale};
  gtk_window_move(GTK_WINDOW(window->toplevel), window->place->x, window->place->y);
}

void LinuxHost::resize_now(const std::string& label, LogicalSize size) {
  Window* window = find(label);
  if (!window) return;
  window->size = size;
  apply_size(GTK_WINDOW(window->toplevel), window->spec, size);
  gtk_window_resize(GTK_WINDOW(window->toplevel), size.width, size.height);
}

// Centred on the work area of the monitor the window is on, else of the primary monitor.
void LinuxHost::center_now(const std::string& label) {
  Window* window = find(label);
  if (!window) return;
  GdkDisplay* display = gtk_widget_get_display(window->toplevel);
  GdkWindow* surface = gtk_widget_get_window(window->toplevel);
  GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  const GdkRectangle area = monitor_work_area(monitor);
  // The size asked for: GTK's own answer lags behind a resize it has not applied yet.
  window->place = Window::Place{area.x + (area.width - window->size.width) / 2,
                                area.y + (area.height - window->size.height) / 2};
  gtk_window_move(GTK_WINDOW(window->toplevel), window->place->x, window->place->y);
}

void LinuxHost::start_dragging(Window& window) {
  GdkDisplay* display = gtk_widget_get_display(window.toplevel);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window.toplevel), GDK_BUTTON_PRIMARY, x, y,
                             gtk_get_current_event_time());
}

}  // namespace kivo::platform::linux_desktop
