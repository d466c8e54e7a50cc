// What inserting text needs of the desktop beyond `Desktop`: whether the target window still
// exists and whether its process is out of our input's reach, bringing it back to the front, which window
// holds the focus, the held modifier keys, and synthetic key presses. Callable from any thread: the backend
// keeps its own connection to the display and serialises its use.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace kivo::platform {

class Input {
 public:
  virtual ~Input() = default;

  virtual bool window_exists(std::uint64_t window) = 0;
  // Whether the process (0: unknown) runs with rights that keep our synthetic input away from its
  // windows. False where the system does not isolate input between processes.
  virtual bool has_higher_rights(std::uint32_t process_id) = 0;

  virtual bool is_minimized(std::uint64_t window) = 0;
  virtual void restore(std::uint64_t window) = 0;
  // Asks for the window to become the active one; false when the request could not be made.
  virtual bool activate(std::uint64_t window) = 0;
  // The window holding the keyboard focus; none when no window does.
  virtual std::optional<std::uint64_t> focused_window() = 0;
  // The toplevel a window ultimately belongs to (dialogs belong to their owner).
  virtual std::uint64_t root_owner(std::uint64_t window) = 0;

  // `Modifier` bits of the keys held down right now.
  virtual std::uint8_t held_modifiers() = 0;
  // Types UTF-8 text into the focused window; line feeds become Return, tabs Tab. The error text
  // says what the input system refused.
  virtual std::expected<void, std::string> type_text(std::string_view text) = 0;
  // Presses the modifiers, then the key (none for a bare modifier tap), and releases all of them.
  virtual std::expected<void, std::string> send_chord(const KeyCombo& combo) = 0;
};

}  // namespace kivo::platform
