// Which programs count as terminals: text with control characters is never typed into them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kivo::launcher {

// True when an identifier, trimmed, equals (ASCII case-insensitively) a known terminal name or one of
// `extra_names` as stored.
bool is_terminal(std::span<const std::string> identifiers, std::span<const std::string> extra_names);

// False for the terminals that bind no key to pasting the clipboard (xterm, urxvt and kin): text
// must be typed into them. Every other terminal pastes with Ctrl+Shift+V.
bool has_clipboard_paste_key(std::span<const std::string> identifiers);

}  // namespace kivo::launcher
