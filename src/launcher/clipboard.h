// Copying text to the clipboard, and keeping the user's own clipboard contents across a paste:
// saved before our text goes there, put back 900 ms later unless someone else wrote the clipboard.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/desktop.h"

namespace kivo {
class App;
}

namespace kivo::launcher {

inline constexpr std::size_t kClipboardBudget = 64 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kRestoreDelay{900};

struct ClipboardFailure {
  std::string sentence;  // begins "Clipboard unavailable: "
  // Set when the text is on the clipboard all the same (it only could not be kept out of history).
  std::optional<platform::ClipboardToken> placed;
};

// Main thread.
std::expected<platform::ClipboardToken, ClipboardFailure> copy_text_to_clipboard(
    platform::Clipboard& clipboard, const std::string& text);

// The restores that are still waiting. Main thread only.
class ClipboardRestorer : public std::enable_shared_from_this<ClipboardRestorer> {
 public:
  static constexpr const char* kManagedName = "kivo_lib::ClipboardRestorer";
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  ClipboardRestorer(platform::Clipboard& clipboard, platform::Desktop& desktop);

  // Puts `saved` back after the restore delay, only while `token` still owns the clipboard.
  void schedule(std::vector<platform::ClipboardEntry> saved, platform::ClipboardToken token);
  // At exit: waits out what is left of each waiting restore (the target may not have read our text
  // yet), restores, then hands the clipboard to a clipboard manager.
  void flush(const Sleep& sleep);
  std::size_t waiting() const { return pending_.size(); }

 private:
  struct Pending {
    std::uint64_t id;
    std::chrono::steady_clock::time_point due;
    platform::ClipboardToken token;
    std::vector<platform::ClipboardEntry> saved;
  };
  void finish(std::uint64_t id);
  void restore(const Pending& pending);

  platform::Clipboard& clipboard_;
  platform::Desktop& desktop_;
  std::uint64_t next_id_ = 1;
  std::vector<Pending> pending_;
};

// The app's restorer, made on first use. Main thread.
ClipboardRestorer& clipboard_restorer(App& app);

// Called on the quit and update-install paths, on the main thread, before the loop ends.
void flush_pending_clipboard_restore(App& app);

}  // namespace kivo::launcher
