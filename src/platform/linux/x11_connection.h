// Our own X connections beside GTK's, and a trap that turns their X errors into values: Xlib's
// default handler would end the process on the first refused request.
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kivo::platform::linux_desktop {

struct XDisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using XDisplayPtr = std::unique_ptr<Display, XDisplayClose>;

// On the thread that uses `display`. While alive, errors on `display` are collected here; errors
// outside a trap and on any other connection go to the process-wide handler, which is left alone,
// so traps on connections of different threads never disturb each other or GTK.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has handled every request so far; the first error code, if any.
  std::optional<unsigned char> sync();
  void record(unsigned char error_code);

 private:
  Display* display_;
  XErrorTrap* outer_;
  std::optional<unsigned char> first_error_;
};

// The 32-bit items (at most `max_items`) of a window property of `type`; empty when it is missing,
// of another format or cannot be read.
std::vector<unsigned long> read_property_items(Display* display, Window window, const char* property,
                                               Atom type, long max_items);

// The window with the keyboard focus: the X input focus raised to the nearest ancestor that says who
// owns it. 0 when the focus names no window.
Window focused_window(Display* display);
// The same window with the process id it tells (_NET_WM_PID), none when it tells none: read on the
// way up, so that the shortcut's lookup asks the server for it only once.
struct FocusedWindow {
  Window window = 0;
  std::optional<std::uint32_t> process_id;
};
FocusedWindow focused_window_and_process(Display* display);

// The data of the XInput 2 event of type `evtype` that `event` carries (GTK reads XInput 2 when the
// server has it); null for any other event.
const void* xinput_event(const XEvent& event, int evtype);

// Which keys are down now, one bit per keycode as XQueryKeymap reports them.
class Keymap {
 public:
  explicit Keymap(Display* display) { XQueryKeymap(display, keys_.data()); }
  bool down(unsigned keycode) const {
    return keycode != 0 && keycode < 256 && (keys_[keycode / 8] & (1 << (keycode % 8))) != 0;
  }

 private:
  std::array<char, 32> keys_{};
};

}  // namespace kivo::platform::linux_desktop
