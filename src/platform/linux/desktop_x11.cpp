/*
 * Answers the desktop questions on X11: which window has the focus and its program, where the
 * pointer and caret are, and which monitor lies under a point, besides the global shortcut and
 * timers. Each question that uses the X connection or GDK goes through `ask`, which hands it to
 * the main thread through `post_` and waits, or runs it where it is called when no `post_` was
 * given. The shortcut object gets `post_`, or failing that a poster onto the GLib idle queue, so
 * it has somewhere to send work even in a tool without a host. Timers and posted work carry a
 * heap-allocated function that GLib runs once through `run_timer` and frees through
 * `delete_timer`.
 */
#include "platform/linux/desktop_x11.h"

#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <unistd.h>

#include <array>
#include <string>

#include "platform/linux/caret_atspi.h"
#include "platform/linux/main_thread.h"
#include "platform/linux/monitors.h"
#include "platform/linux/shortcut_x11.h"
#include "platform/linux/x11_connection.h"

namespace kivo::platform::linux_desktop {
namespace {

// The caret is asked for between the shortcut and the launcher showing: a program slow to answer
// costs at most this much of the shortcut's latency.
constexpr std::chrono::milliseconds kCaretBudget{30};

// Each Latin-1 byte is the code point of the same value: below 0x80 it is copied, above it becomes
// two UTF-8 bytes, so 0xE9 gives 0xC3 0xA9.
std::string latin1_to_utf8(const char* text) {
  std::string utf8;
  for (const char* c = text; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x80) {
      utf8 += static_cast<char>(byte);
    } else {
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// Process id 0 means the owner is unknown. readlink writes no terminating null, so the returned
// length bounds the string; a result that fills the whole buffer may have been cut short, so it
// counts as none.
std::optional<std::string> executable_of(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  std::array<char, 4096> buffer{};
  const auto link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Negative sizes clamp to 0 before scaling; at scale 2, a work area at x 100 with width 1280
// becomes x 200 with width 2560.
Monitor monitor_from(GdkMonitor* monitor) {
  const GdkRectangle area = monitor_work_area(monitor);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK speaks in scaled pixels; placement wants the physical ones.
  return Monitor{
      WorkArea{area.x * scale, area.y * scale, static_cast<std::uint32_t>(std::max(area.width, 0) * scale),
               static_cast<std::uint32_t>(std::max(area.height, 0) * scale)},
      static_cast<double>(scale)};
}

// The source is removed after one run, and GLib then calls `delete_timer` with the same pointer,
// which frees the function.
gboolean run_timer(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_timer(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// A tool without a host has the GLib main loop all the same.
void post_to_glib(std::function<void()> work) {
  // The function is owned by the idle source from here until `delete_timer` frees it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_timer, new std::function<void()>(std::move(work)), delete_timer);
}

class X11Desktop final : public Desktop {
 public:
  // `post_` is declared before `shortcut_`, so it is already set when the shortcut's initializer
  // reads it. XOpenDisplay(nullptr) uses $DISPLAY and may return null, which every `*_now` method
  // checks.
  explicit X11Desktop(PostToMain post)
      : post_(std::move(post)),
        display_(XOpenDisplay(nullptr)),
        shortcut_(post_ ? post_ : PostToMain(post_to_glib)) {}

  std::optional<ForegroundWindow> foreground_window() override {
    return ask<std::optional<ForegroundWindow>>([this] { return foreground_now(); }, std::nullopt);
  }

  std::uint32_t own_process_id() override { return static_cast<std::uint32_t>(getpid()); }

  // In the shortcut's handler the press's own key event tells where the pointer was, without asking
  // a server that is busy with the shortcut's grab.
  std::optional<PointerPosition> pointer() override {
    return ask<std::optional<PointerPosition>>(
        [this] {
          if (const auto at_press = shortcut_.pointer_at_press()) return at_press;
          // Outside the handler, or when the press gave no position, the server is asked directly.
          return pointer_now();
        },
        std::nullopt);
  }

  std::optional<PointerPosition> caret(const ForegroundWindow& window) override {
    // Runs on the calling thread rather than through `ask`, and waits at most `kCaretBudget` for
    // the focused program to answer.
    return accessible_caret(window.process_id, kCaretBudget);
  }

  std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) override {
    return ask<std::optional<Monitor>>([x, y] { return monitor_at_now(x, y); }, std::nullopt);
  }

  std::optional<Monitor> primary_monitor() override {
    return ask<std::optional<Monitor>>([] { return primary_monitor_now(); }, std::nullopt);
  }

  // The process that takes the shortcut is the one that reads carets: it follows the focus from here.
  void set_shortcut_handler(ShortcutHandler handler) override {
    // Focus following and the filter on the grab's focus changes are set up on the main thread;
    // the handler itself is handed to the shortcut on the calling thread.
    run([this] {
      follow_accessible_focus();
      shortcut_.filter_grab_focus_changes();
    });
    shortcut_.set_handler(std::move(handler));
  }
  std::expected<void, std::string> grab_shortcut(const KeyCombo& combo) override {
    run([this] { shortcut_.filter_grab_focus_changes(); });
    return shortcut_.grab(combo);
  }
  void release_shortcuts() override { shortcut_.release(); }
  bool hold_keyboard() override { return shortcut_.hold_keyboard(); }
  void release_keyboard(HeldKeys keys) override { shortcut_.release_keyboard(keys); }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  // GLib's timers may be added from any thread.
  void run_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_timer,
                       new std::function<void()>(std::move(work)), delete_timer);
  }

 private:
  template <class T>
  T ask(std::function<T()> work, T if_closing) {
    // Without a poster the caller's thread is taken to be the one allowed to use the connection
    // and GDK.
    if (!post_) return work();
    return call_on_main<T>(post_, std::move(work), std::move(if_closing));
  }

  void run(std::function<void()> work) {
    if (!post_) {
      work();
      return;
    }
    run_on_main(post_, std::move(work));
  }

  std::optional<ForegroundWindow> foreground_now() {
    if (!display_) return std::nullopt;
    // Nothing is returned before `trap.sync()` succeeds, so an error from any request below yields
    // none rather than a half-filled window.
    XErrorTrap trap(display_.get());
    const auto focused = focused_window_and_process(display_.get());
    const Window window = focused.window;
    if (window == 0) return std::nullopt;
    ForegroundWindow found;
    found.window = window;
    // An unknown owner gives 0, for which `executable_of` answers none.
    found.process_id = focused.process_id.value_or(0);
    // X11 has no GUI thread; the window id stands in, never 0 for a real window.
    found.thread_id = window;
    found.executable_path = executable_of(found.process_id);
    found.window_class = window_class(window);
    if (trap.sync()) return std::nullopt;  // the window went away while we asked
    return found;
  }

  std::optional<PointerPosition> pointer_now() {
    if (!display_) return std::nullopt;
    XErrorTrap trap(display_.get());
    Window root_return = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int mask = 0;
    // XQueryPointer returns false when the pointer is on another screen than the root window; the
    // root coordinates it gives are already absolute.
    if (!XQueryPointer(display_.get(), DefaultRootWindow(display_.get()), &root_return, &child, &root_x,
                       &root_y, &window_x, &window_y, &mask))
      return std::nullopt;
    return PointerPosition{static_cast<double>(root_x), static_cast<double>(root_y)};
  }

  static std::optional<Monitor> monitor_at_now(std::int32_t x, std::int32_t y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = monitor_at_physical(display, x, y);
    if (!monitor) return std::nullopt;
    return monitor_from(monitor);
  }

  static std::optional<Monitor> primary_monitor_now() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // With no primary monitor set, the first monitor stands in.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    return monitor_from(monitor);
  }

  std::string window_class(Window window) {
    XClassHint hint{nullptr, nullptr};
    // On failure XGetClassHint fills nothing, so there is nothing to free; on success both strings
    // are freed whether or not they are used.
    if (!XGetClassHint(display_.get(), window, &hint)) return {};
    std::string result = hint.res_class ? latin1_to_utf8(hint.res_class) : std::string();
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return result;
  }

  PostToMain post_;
  XDisplayPtr display_;
  X11Shortcut shortcut_;
};

}  // namespace

// The returned desktop owns its X connection and shortcut grab for its whole life.
std::unique_ptr<Desktop> make_x11_desktop(PostToMain post) {
  return std::make_unique<X11Desktop>(std::move(post));
}

}  // namespace kivo::platform::linux_desktop
