// Inserting a chosen text into the window that had the focus when the launcher opened. Runs on the
// blocking pool; every failure becomes an outcome, and the text then goes to the clipboard so the
// user can paste it by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/settings.h"
#include "core/target.h"
#include "launcher/insert/delivery.h"
#include "platform/clipboard.h"
#include "platform/input.h"

namespace kivo {
class App;
}

namespace kivo::launcher {

class ClipboardRestorer;

struct InsertJob {
  std::string text;
  std::vector<std::string> terminal_programs;
  std::optional<InsertTarget> target;
  settings::InsertMethod method = settings::InsertMethod::Auto;
};

enum class FailureReason : std::uint8_t {
  NoTarget = 0,
  TargetClosed = 1,
  FocusChanged = 2,
  ElevatedTarget = 3,
  PermissionRequired = 4,
  Terminal = 5,
  Unsupported = 6,
  KeysHeld = 7,
  InputFailed = 8,
};

const char* failure_reason_name(FailureReason reason);

struct Inserted {
  DeliveryMethod method;
  bool clipboard_preserved;
  bool operator==(const Inserted&) const = default;
};
struct Copied {
  FailureReason reason;
  std::string detail;
  bool operator==(const Copied&) const = default;
};
struct Failed {
  std::string detail;
  bool operator==(const Failed&) const = default;
};
using InsertOutcome = std::variant<Inserted, Copied, Failed>;

// What the worker reaches. The clipboard and the restorer are main-thread objects: the worker
// touches them only inside work handed to `post_to_main`.
struct InsertPorts {
  platform::Input& input;
  platform::Clipboard& clipboard;
  ClipboardRestorer& restorer;
  std::function<void(std::function<void()>)> post_to_main;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // True once the program is closing: the waits give up and the job ends.
  std::function<bool()> cancelled = [] { return false; };
};

// The app's real ports: its input and clipboard, the host's main loop, the steady clock.
InsertPorts insert_ports(App& app);

InsertOutcome insert_worker(const InsertPorts& ports, InsertJob job);

// The failure path: the text goes to the clipboard, and the outcome says whether it got there.
InsertOutcome copy_on_failure(const InsertPorts& ports, const std::string& text, FailureReason reason,
                              const std::string& message);

struct PasteFailure {
  FailureReason reason;
  std::string sentence;
  bool operator==(const PasteFailure&) const = default;
};

// Pastes into the focused window: saves the clipboard (giving up on that after 200 ms), puts the
// text there, checks that `window` (when given) still has the focus, sends the paste chord (with
// Shift for terminals) and has the saved contents put back later. True when they were saved.
std::expected<bool, PasteFailure> paste_text(const InsertPorts& ports, const std::string& text, bool terminal,
                                             std::optional<std::uint64_t> window = std::nullopt);

}  // namespace kivo::launcher
