// The X key symbol of a key as the shortcut and the key chords name it ("A", "7", "F5", "Space",
// "ArrowUp"...); NoSymbol for a name it does not know.
#pragma once

#include <X11/X.h>
#include <X11/keysym.h>

#include <map>
#include <string>

namespace kivo::platform::linux_desktop {

// A single capital letter maps to the lowercase symbol of that letter, counting from XK_a because
// the Latin letter symbols are consecutive. For example, "C" gives XK_a + 2, which is XK_c.
inline KeySym keysym_for_key_name(const std::string& key) {
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
  // Digits count from XK_0 in the same way, so "7" gives XK_7.
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
  // Whatever follows the "F" is read as a number by std::stoi, so "F5" gives XK_F1 + 4, which is
  // XK_F5. std::stoi throws when no digits follow. None of the names in the table below starts
  // with "F".
  if (key.size() >= 2 && key[0] == 'F') return XK_F1 + (std::stoi(key.substr(1)) - 1);
  // The table is built once, on the first call that gets this far.
  static const std::map<std::string, KeySym> named{{"Space", XK_space},
                                                   {"Enter", XK_Return},
                                                   {"Backquote", XK_grave},
                                                   {"Minus", XK_minus},
                                                   {"Equal", XK_equal},
                                                   {"BracketLeft", XK_bracketleft},
                                                   {"BracketRight", XK_bracketright},
                                                   {"Backslash", XK_backslash},
                                                   {"Semicolon", XK_semicolon},
                                                   {"Quote", XK_apostrophe},
                                                   {"Comma", XK_comma},
                                                   {"Period", XK_period},
                                                   {"Slash", XK_slash},
                                                   {"ArrowUp", XK_Up},
                                                   {"ArrowDown", XK_Down},
                                                   {"ArrowLeft", XK_Left},
                                                   {"ArrowRight", XK_Right},
                                                   {"Home", XK_Home},
                                                   {"End", XK_End},
                                                   {"PageUp", XK_Page_Up},
                                                   {"PageDown", XK_Page_Down},
                                                   {"Insert", XK_Insert},
                                                   {"Delete", XK_Delete}};
  const auto found = named.find(key);
  // An unknown name such as "Tab" gives NoSymbol. grab_now turns that into keycode 0 and reports
  // that the key is not on the layout.
  return found == named.end() ? NoSymbol : found->second;
}

}  // namespace kivo::platform::linux_desktop
