/*
 * Copies text to the clipboard and puts the user's earlier contents back after a paste.
 * copy_text_to_clipboard reports a failure, but keeps the token in `placed` when the text landed
 * and was only not kept out of history. ClipboardRestorer keeps a list of pending restores, each
 * with an id, due time, token and saved entries. schedule adds one and arms a timer that reaches
 * finish through a weak pointer. flush, at exit, empties the list itself, so a timer firing
 * afterwards finds no id and does nothing. restore writes back only while the paste's token still
 * owns the clipboard.
 */
#include "launcher/clipboard.h"

#include <algorithm>
#include <thread>

#include "core/app.h"
#include "core/log.h"

namespace kivo::launcher {

std::expected<platform::ClipboardToken, ClipboardFailure> copy_text_to_clipboard(
    platform::Clipboard& clipboard, const std::string& text) {
  const auto set = clipboard.set_text(text);
  if (!set) return std::unexpected(ClipboardFailure{"Clipboard unavailable: " + set.error(), std::nullopt});
  // The set worked but the text stays in history: this still counts as a failure, yet the token
  // goes along so the caller can restore.
  if (!set->excluded_from_history) {
    return std::unexpected(
        ClipboardFailure{"Clipboard unavailable: Unknown error while interacting with the clipboard: "
                         "Failed to exclude data from clipboard history",
                         set->token});
  }
  return set->token;
}

ClipboardRestorer::ClipboardRestorer(platform::Clipboard& clipboard, platform::Desktop& desktop)
    : clipboard_(clipboard), desktop_(desktop) {}

void ClipboardRestorer::schedule(std::vector<platform::ClipboardEntry> saved,
                                 platform::ClipboardToken token) {
  // Ids only grow, so finish still finds its entry after flush has sorted or emptied the list.
  const auto id = next_id_++;
  pending_.push_back({id, desktop_.now() + kRestoreDelay, token, std::move(saved)});
  // weak_from_this needs the restorer to be held by a shared_ptr, as clipboard_restorer makes it;
  // once the restorer is gone, lock fails and the timer does nothing.
  desktop_.run_after(kRestoreDelay, [weak = weak_from_this(), id] {
    if (const auto self = weak.lock()) self->finish(id);
  });
}

void ClipboardRestorer::finish(std::uint64_t id) {
  const auto found = std::ranges::find(pending_, id, &Pending::id);
  if (found == pending_.end()) return;  // flushed at exit already
  // Moved out before erase, because erase invalidates `found`.
  const Pending pending = std::move(*found);
  pending_.erase(found);
  restore(pending);
}

void ClipboardRestorer::restore(const Pending& pending) {
  if (!clipboard_.owns(pending.token)) {
    log::info(log::kInsert, "clipboard changed after paste; not restoring");
    return;
  }
  if (const auto restored = clipboard_.restore(pending.saved); !restored)
    log::warn(log::kInsert, "could not restore the clipboard: " + restored.error());
}

void ClipboardRestorer::flush(const Sleep& sleep) {
  // Sorted by due time so the waits add up. For dues at +300 and +700 ms, it sleeps 300, restores,
  // sleeps 400, restores.
  std::ranges::sort(pending_, {}, &Pending::due);
  for (const auto& pending : std::exchange(pending_, {})) {
    const auto now = desktop_.now();
    // Rounded up so the sleep never ends before the due time.
    if (pending.due > now) sleep(std::chrono::ceil<std::chrono::milliseconds>(pending.due - now));
    restore(pending);
  }
  clipboard_.hand_to_manager();
}

ClipboardRestorer& clipboard_restorer(App& app) {
  // Created once; every later call returns the same managed instance.
  if (const auto held = app.try_state<ClipboardRestorer>()) return *held;
  app.manage(std::make_shared<ClipboardRestorer>(*app.platform().clipboard, *app.platform().desktop));
  return app.state<ClipboardRestorer>();
}

void flush_pending_clipboard_restore(App& app) {
  clipboard_restorer(app).flush([](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); });
}

}  // namespace kivo::launcher
