// Keys typed while the keyboard was held for the launcher, and which of them to type again once it
// has the focus.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kivo::platform {

struct HeldKey {
  std::uint32_t keycode = 0;
  std::uint32_t state = 0;  // the modifier bits when it was typed
  bool pressed = true;
  bool operator==(const HeldKey&) const = default;
};

// The recorded keys in order, less the releases of keys pressed before the hold (the shortcut's
// own and its modifiers'); a key still down at the end gets its release, so none stays stuck.
std::vector<HeldKey> keys_to_replay(std::span<const HeldKey> recorded);

}  // namespace kivo::platform
