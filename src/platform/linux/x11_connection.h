// Our own X connection beside GTK's, and a trap that turns its X errors into values: Xlib's default
// handler would end the process on the first refused request.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <vector>

namespace kivo::platform::linux_desktop {

struct XDisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using XDisplayPtr = std::unique_ptr<Display, XDisplayClose>;

// Main thread only. While alive, errors on `display` are collected here; errors on any other
// connection go to the handler that was installed before.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has handled every request so far; the first error code, if any.
  std::optional<unsigned char> sync();

 private:
  static int handle(Display* display, XErrorEvent* error);

  Display* display_;
  XErrorTrap* outer_;
  int (*previous_)(Display*, XErrorEvent*);
  std::optional<unsigned char> first_error_;
};

// The 32-bit items (at most `max_items`) of a window property of `type`; empty when it is missing,
// of another format or cannot be read.
std::vector<unsigned long> read_property_items(Display* display, Window window, const char* property,
                                               Atom type, long max_items);

}  // namespace kivo::platform::linux_desktop
