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

// The shortcut pressed again during the hold: the keys down with it are its modifiers, so their
// presses leave the recording, and keys_to_replay then drops their releases too. Typed again, a
// lone Alt would reach the launcher as a key of its own.
void drop_keys_still_down(std::vector<HeldKey>& recorded);

}  // namespace kivo::platform
