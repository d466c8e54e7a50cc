// The desktop on X11: EWMH for the foreground window, /proc for its program, GDK for the monitors,
// the GLib main loop for timers, and the shortcut grab on the same private X connection.
#pragma once

#include <memory>

#include "platform/desktop.h"

namespace kivo::platform::linux_desktop {

// Opens its own connection to $DISPLAY; without one every question answers none and grabs fail.
std::unique_ptr<Desktop> make_x11_desktop();

}  // namespace kivo::platform::linux_desktop
