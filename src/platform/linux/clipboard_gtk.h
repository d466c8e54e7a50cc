// The CLIPBOARD selection through GTK, on the main loop.
#pragma once

#include <memory>

#include "platform/clipboard.h"

namespace kivo::platform::linux_desktop {

std::unique_ptr<Clipboard> make_gtk_clipboard();

}  // namespace kivo::platform::linux_desktop
