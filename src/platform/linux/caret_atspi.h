// The text caret of another program through the accessibility bus (AT-SPI): the focused accessible
// of that program, its caret offset and that character's extents on the screen. GTK, Qt,
// LibreOffice, Firefox and Chromium-based programs answer there.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/desktop.h"

namespace kivo::platform::linux_desktop {

// Main thread only: from now on the programs' focus announcements are followed, so the caret of
// the field the user was in is known even once a keyboard grab took the focus state away.
void follow_accessible_focus();

// Main thread only. Every bus call, and the whole search, end within `budget`: a program that
// does not answer leaves no caret rather than a late launcher.
std::optional<PointerPosition> accessible_caret(std::uint32_t process_id, std::chrono::milliseconds budget);

}  // namespace kivo::platform::linux_desktop
