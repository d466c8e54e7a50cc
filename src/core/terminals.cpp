#include "core/terminals.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace kivo::launcher {
namespace {

constexpr std::array<std::string_view, 71> kKnownTerminals = {"consolewindowclass",
                                                              "cascadia_hosting_window_class",
                                                              "windowsterminal",
                                                              "openconsole",
                                                              "conhost",
                                                              "cmd",
                                                              "powershell",
                                                              "pwsh",
                                                              "putty",
                                                              "kitty",
                                                              "mintty",
                                                              "mobaxterm",
                                                              "securecrt",
                                                              "ttermpro",
                                                              "vtwin32",
                                                              "conemu",
                                                              "conemu64",
                                                              "virtualconsoleclass",
                                                              "xshell",
                                                              "wezterm-gui",
                                                              "alacritty",
                                                              "tabby",
                                                              "bzvt",
                                                              "bzmd",
                                                              "bzad",
                                                              "attachmate.emulation.frame",
                                                              "r1win",
                                                              "r2win",
                                                              "pcsws",
                                                              "hostex32",
                                                              "ptw32",
                                                              "pt525",
                                                              "xterm",
                                                              "uxterm",
                                                              "gnome-terminal",
                                                              "gnome-terminal-server",
                                                              "org.gnome.terminal",
                                                              "org.gnome.console",
                                                              "kgx",
                                                              "org.gnome.ptyxis",
                                                              "ptyxis",
                                                              "konsole",
                                                              "org.kde.konsole",
                                                              "xfce4-terminal",
                                                              "terminator",
                                                              "tilix",
                                                              "com.gexperts.tilix",
                                                              "urxvt",
                                                              "rxvt",
                                                              "st",
                                                              "st-256color",
                                                              "org.wezfurlong.wezterm",
                                                              "lxterminal",
                                                              "mate-terminal",
                                                              "qterminal",
                                                              "terminology",
                                                              "sakura",
                                                              "guake",
                                                              "tilda",
                                                              "x3270",
                                                              "foot",
                                                              "footclient",
                                                              "com.apple.terminal",
                                                              "com.googlecode.iterm2",
                                                              "net.kovidgoyal.kitty",
                                                              "org.alacritty",
                                                              "io.alacritty",
                                                              "com.github.wez.wezterm",
                                                              "dev.warp.warp-stable",
                                                              "co.zeit.hyper",
                                                              "com.mitchellh.ghostty"};

// Their keys paste the primary selection at most (Shift+Insert), never the clipboard.
constexpr std::array<std::string_view, 6> kWithoutClipboardPasteKey = {"xterm", "uxterm", "urxvt",
                                                                       "rxvt",  "urxvtc", "rxvt-unicode"};

bool is_unicode_space_at(std::string_view text, std::int32_t offset, std::int32_t& next, bool backwards) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  next = offset;
  if (backwards) {
    U8_PREV(bytes, 0, next, c);
  } else {
    U8_NEXT(bytes, next, length, c);
  }
  return c >= 0 && u_isUWhiteSpace(c);
}

std::string_view trim_unicode_space(std::string_view text) {
  std::int32_t start = 0, next = 0;
  while (start < static_cast<std::int32_t>(text.size()) && is_unicode_space_at(text, start, next, false)) {
    start = next;
  }
  auto end = static_cast<std::int32_t>(text.size());
  while (end > start && is_unicode_space_at(text, end, next, true)) end = next;
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

template <class Names>
bool matches_any(std::string_view identifier, const Names& names) {
  return std::ranges::any_of(
      names, [&](const auto& name) { return equals_ascii_case_insensitive(identifier, name); });
}

}  // namespace

std::span<const std::string_view> known_terminals() { return kKnownTerminals; }

bool has_clipboard_paste_key(std::span<const std::string> identifiers) {
  return !std::ranges::any_of(identifiers, [](const std::string& raw) {
    const std::string_view identifier = trim_unicode_space(raw);
    return !identifier.empty() && matches_any(identifier, kWithoutClipboardPasteKey);
  });
}

bool is_terminal(std::span<const std::string> identifiers, std::span<const std::string> extra_names) {
  return std::ranges::any_of(identifiers, [&](const std::string& raw) {
    const std::string_view identifier = trim_unicode_space(raw);
    return !identifier.empty() &&
           (matches_any(identifier, kKnownTerminals) || matches_any(identifier, extra_names));
  });
}

}  // namespace kivo::launcher
