#include "platform/linux/x11_connection.h"

namespace kivo::platform::linux_desktop {
namespace {

XErrorTrap* innermost_trap = nullptr;

}  // namespace

XErrorTrap::XErrorTrap(Display* display)
    : display_(display), outer_(innermost_trap), previous_(XSetErrorHandler(&XErrorTrap::handle)) {
  innermost_trap = this;
}

XErrorTrap::~XErrorTrap() {
  // Errors of requests still in flight belong to this trap, not to whoever comes next.
  XSync(display_, False);
  innermost_trap = outer_;
  XSetErrorHandler(previous_);
}

std::optional<unsigned char> XErrorTrap::sync() {
  XSync(display_, False);
  return first_error_;
}

int XErrorTrap::handle(Display* display, XErrorEvent* error) {
  for (XErrorTrap* trap = innermost_trap; trap; trap = trap->outer_) {
    if (trap->display_ != display) continue;
    if (!trap->first_error_) trap->first_error_ = error->error_code;
    return 0;
  }
  // Another connection's error (GTK's): the handler of whoever was there first decides.
  XErrorTrap* outermost = innermost_trap;
  while (outermost && outermost->outer_) outermost = outermost->outer_;
  return outermost && outermost->previous_ ? outermost->previous_(display, error) : 0;
}

std::vector<unsigned long> read_property_items(Display* display, Window window, const char* property,
                                               Atom type, long max_items) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, max_items, False, type,
                         &actual, &format, &count, &remaining, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

}  // namespace kivo::platform::linux_desktop
