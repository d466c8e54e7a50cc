// Insertion's view of the X desktop, on a connection of its own so the worker threads never touch
// GTK's: EWMH activation and focus, XQueryKeymap for held modifiers, XTest for key presses.
#pragma once

#include <memory>

#include "platform/input.h"

namespace kivo::platform::linux_desktop {

// Without a display every question answers "no" and key presses fail.
std::unique_ptr<Input> make_x11_input();

}  // namespace kivo::platform::linux_desktop
