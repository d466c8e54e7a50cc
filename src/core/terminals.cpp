/*
 * Decides from a window's identifiers (program name, window class or application identifier)
 * whether it is a terminal, and whether it has a key that pastes the clipboard. Both tests trim
 * Unicode white space from each identifier, skip identifiers that are empty after trimming, and
 * compare with ASCII case folding against fixed lower-case tables. is_terminal also accepts the
 * names the user listed in the settings, while has_clipboard_paste_key checks only its own table.
 * The two questions are independent: a name can be a known terminal and still have a clipboard
 * paste key.
 */
#include "core/terminals.h"

#include <algorithm>
#include <array>

#include "core/text.h"

namespace kivo::launcher {
namespace {

// Program names, window classes and application identifiers of known terminals, lower case.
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

// Takes any range of string-like names, so both the fixed string_view tables and the user's
// std::string list go through here. Matching is of whole names with ASCII letters folded, so
// "XTerm" matches "xterm" but "xterm-256color" does not.
template <class Names>
bool matches_any(std::string_view identifier, const Names& names) {
  return std::ranges::any_of(
      names, [&](const auto& name) { return text::equals_ignoring_ascii_case(identifier, name); });
}

}  // namespace

// True when no identifier is in the no-clipboard table. An empty span, or one whose identifiers
// are all blank, answers true. For example, {"  URxvt "} trims to "URxvt", matches "urxvt" and
// gives false, while {"xterm-256color"} matches nothing and gives true.
bool has_clipboard_paste_key(std::span<const std::string> identifiers) {
  return !std::ranges::any_of(identifiers, [](const std::string& raw) {
    const std::string_view identifier = text::trim_unicode_white_space(raw);
    // An identifier made only of white space counts as no match rather than as an error.
    return !identifier.empty() && matches_any(identifier, kWithoutClipboardPasteKey);
  });
}

// True when any trimmed identifier matches a known terminal or one of extra_names; an empty
// identifiers span gives false. "urxvtc" and "rxvt-unicode" are in the no-clipboard table but not
// among the known terminals, so such a window counts as a terminal only through extra_names, yet
// it is still reported as lacking a clipboard paste key.
bool is_terminal(std::span<const std::string> identifiers, std::span<const std::string> extra_names) {
  return std::ranges::any_of(identifiers, [&](const std::string& raw) {
    const std::string_view identifier = text::trim_unicode_white_space(raw);
    return !identifier.empty() &&
           (matches_any(identifier, kKnownTerminals) || matches_any(identifier, extra_names));
  });
}

}  // namespace kivo::launcher
