// The desktop on X11: EWMH for the foreground window, /proc for its program, GDK for the monitors,
// the GLib main loop for timers, and the shortcut grab on a connection and thread of its own.
#pragma once

#include <memory>

#include "platform/desktop.h"
#include "platform/main_loop.h"

namespace kivo::platform::linux_desktop {

// Opens its own connection to $DISPLAY; without one every question answers none and grabs fail.
// The connection and GDK are used on the main thread only: a call from another thread goes there
// through `post` (questions wait for their answer). Without `post` (a single-threaded tool) every
// call runs where it is made.
std::unique_ptr<Desktop> make_x11_desktop(PostToMain post = {});

}  // namespace kivo::platform::linux_desktop
