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

}  // namespace kivo::platform::linux_desktop
