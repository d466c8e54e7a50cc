/*
 * Both functions walk the recording while tracking the keycodes currently down, in press order.
 * keys_to_replay drops releases that have no recorded press and appends releases for keys left
 * down. drop_keys_still_down removes the presses of keys still down at the end.
 */
#include "platform/key_replay.h"

#include <algorithm>

namespace kivo::platform {

std::vector<HeldKey> keys_to_replay(std::span<const HeldKey> recorded) {
  std::vector<HeldKey> replay;
  std::vector<HeldKey> down;  // pressed during the hold and not yet released, in press order
  for (const HeldKey& key : recorded) {
    const auto held = std::ranges::find(down, key.keycode, &HeldKey::keycode);
    if (key.pressed) {
      if (held == down.end()) down.push_back(key);
      replay.push_back(key);
    } else if (held != down.end()) {
      down.erase(held);
      replay.push_back(key);
    }
  }
  // Press A, press B, release A gives that sequence plus a release of B, which carries the state
  // of B's first press.
  for (const HeldKey& key : down) replay.push_back({key.keycode, key.state, false});
  return replay;
}

void drop_keys_still_down(std::vector<HeldKey>& recorded) {
  std::vector<std::uint32_t> down;
  for (const HeldKey& key : recorded) {
    if (key.pressed) {
      if (std::ranges::find(down, key.keycode) == down.end()) down.push_back(key.keycode);
    } else {
      std::erase(down, key.keycode);
    }
  }
  std::erase_if(recorded, [&](const HeldKey& key) {
    return key.pressed && std::ranges::find(down, key.keycode) != down.end();
  });
}

}  // namespace kivo::platform
