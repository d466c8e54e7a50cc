// The desktop around our windows: the foreground window and who owns it, the pointer, the monitors,
// the global shortcut grab, and the main-loop clock and timers the launcher's timing rules run on.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace kivo::platform {

// The window that had the keyboard focus, as the system reports it. Nothing here is interpreted:
// the launcher derives the program name from `executable_path` itself.
struct ForegroundWindow {
  std::uint64_t window = 0;
  std::uint32_t process_id = 0;  // 0: the owner is unknown
  std::uint64_t thread_id = 0;   // the creating GUI thread, or a non-zero stand-in where there is none
  std::optional<std::string> executable_path;  // UTF-8; none when the process cannot be inspected
  std::string window_class;                    // UTF-8; empty when the window has none
};

struct PointerPosition {
  double x = 0;
  double y = 0;
};

// Physical pixels.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  WorkArea work_area;
  double scale = 1.0;
};

enum Modifier : std::uint8_t { kAlt = 1, kCtrl = 2, kSuper = 4, kShift = 8 };

// A parsed accelerator: a set of `Modifier` bits and one key by its canonical name ("K", "F5",
// "Space", "ArrowUp" ...).
struct KeyCombo {
  std::uint8_t modifiers = 0;
  std::string key;
  bool operator==(const KeyCombo&) const = default;
};

enum class KeyState { Pressed, Released };
// What the end of a keyboard hold does with the keys typed during it.
enum class HeldKeys { Replay, Drop };
using ShortcutHandler = std::function<void(KeyState state)>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // None when no window has the focus or the question fails.
  virtual std::optional<ForegroundWindow> foreground_window() = 0;
  virtual std::uint32_t own_process_id() = 0;
  // The caret stand-in: none when the pointer cannot be read.
  virtual std::optional<PointerPosition> pointer() = 0;
  // Main thread only. The text caret of the focused field of `window`'s program, in physical pixels:
  // its left edge and its bottom. None when the program tells none (no accessibility, no text
  // field) or does not answer within a short time; the pointer then stands in.
  virtual std::optional<PointerPosition> caret(const ForegroundWindow& /*window*/) { return std::nullopt; }
  virtual std::optional<Monitor> monitor_at(std::int32_t x, std::int32_t y) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;

  // The handler gets one Pressed per physical press (auto-repeat never reaches it) and one
  // Released; it runs on the main loop. Keys typed right behind a press wait until the handler has
  // run or taken a hold, at most a short bound that does not depend on the main loop.
  virtual void set_shortcut_handler(ShortcutHandler handler) = 0;
  // The error text says why the system refused, e.g. that another client holds the combination.
  virtual std::expected<void, std::string> grab_shortcut(const KeyCombo& combo) = 0;
  virtual void release_shortcuts() = 0;
  // From the shortcut handler. An active grab of the whole keyboard: keys typed from now on are
  // recorded instead of reaching the window that still has the focus. Asked for without waiting for
  // the answer: false when there is no keyboard to hold, and a hold the system refuses later leaves
  // nothing held. The hold ends by itself, its keys replayed, within the same bound as the press.
  virtual bool hold_keyboard() = 0;
  // Ends the hold; Replay types the recorded keys (see keys_to_replay) again, in order, into the
  // window that has the focus now. Nothing happens while the keyboard is not held.
  virtual void release_keyboard(HeldKeys keys) = 0;

  virtual std::chrono::steady_clock::time_point now() = 0;
  // Runs `work` on the main loop once `delay` has passed on this clock; callable from any thread.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace kivo::platform
