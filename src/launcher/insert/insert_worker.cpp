/*
 * Inserts a job's text into its target off the main thread. The target must still exist and not
 * run with higher rights. It is brought to the front, then the code waits for the focus and for
 * the modifiers to be released, settles 40 ms and checks the focus again. deliver then types or
 * pastes. Each failure goes through copy_on_failure, which copies the text on the main thread and
 * returns Copied, or Failed when even that copy did not work. Clipboard and restorer calls hop to
 * the main thread through ask_main; an empty answer means the loop dropped the work.
 */
#include "launcher/insert/insert_worker.h"

#include <array>
#include <memory>
#include <thread>

#include "core/app.h"
#include "core/log.h"
#include "core/terminals.h"
#include "launcher/clipboard.h"
#include "platform/main_loop.h"

namespace kivo::launcher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// With 15 ms polls, the focus is checked about 60 times before giving up.
constexpr auto kFocusWait = 900ms;
constexpr auto kKeysWait = 1200ms;
constexpr auto kPollInterval = 15ms;
constexpr auto kSettle = 40ms;
constexpr auto kSnapshotLimit = 200ms;

// Indexed by the FailureReason value, so this order must match the enum.
constexpr std::array<const char*, 9> kFailureReasonNames = {
    "noTarget", "targetClosed", "focusChanged", "elevatedTarget", "permissionRequired",
    "terminal", "unsupported",  "keysHeld",     "inputFailed"};

// The main loop dropped the work unrun: the program is closing.
const std::string kMainLoopGone = "Clipboard unavailable: Kivo is closing.";

template <class T>
std::optional<T> ask_main(const InsertPorts& ports, std::function<void(std::function<void(T)>)> work) {
  // Returns nullopt when the main loop drops the work instead of running it.
  return platform::await_on_main<T>(ports.post_to_main, std::move(work));
}

using CopyResult = std::expected<platform::ClipboardToken, ClipboardFailure>;

CopyResult copy_on_main(const InsertPorts& ports, const std::string& text) {
  auto copied = ask_main<CopyResult>(
      ports, [&ports, &text](auto done) { done(copy_text_to_clipboard(ports.clipboard, text)); });
  return copied.value_or(std::unexpected(ClipboardFailure{kMainLoopGone, std::nullopt}));
}

// An owner that answers slowly or never would hold the paste while the user moves on: past the limit
// the paste goes on without the snapshot.
std::optional<std::vector<platform::ClipboardEntry>> snapshot_clipboard(const InsertPorts& ports) {
  // Three outcomes: entries read; an answer without entries (too much data); or no answer, either
  // timed out or dropped.
  const auto read = platform::await_on_main_for<platform::ClipboardRead>(
      ports.post_to_main,
      [&clipboard = ports.clipboard](auto done) { clipboard.read_all(kClipboardBudget, std::move(done)); },
      kSnapshotLimit);
  if (read && *read) return **read;
  const std::string why = read ? "The clipboard holds too much data to preserve."
                          : read.error() == platform::Unanswered::TimedOut
                              ? "The clipboard is in use by another app."
                              : kMainLoopGone;
  log::warn(log::kInsert, "clipboard contents cannot be preserved: " + why);
  return std::nullopt;
}

bool target_has_focus(platform::Input& input, std::uint64_t window) {
  const auto focused = input.focused_window();
  if (!focused) return false;
  // Focus on another window under the same root owner, such as a dialog of the target, also
  // counts.
  return *focused == window || input.root_owner(*focused) == input.root_owner(window);
}

bool wait_for_focus(const InsertPorts& ports, std::uint64_t window) {
  const auto start = ports.now();
  for (;;) {
    if (target_has_focus(ports.input, window)) return true;
    // Focus is tested before the deadline, so focus that arrives by the last poll still counts;
    // cancellation ends the wait at once.
    if (ports.now() - start >= kFocusWait || ports.cancelled()) return false;
    ports.sleep(kPollInterval);
  }
}

bool wait_for_released_keys(const InsertPorts& ports) {
  const auto start = ports.now();
  for (;;) {
    if (ports.input.held_modifiers() == 0) return true;
    if (ports.now() - start >= kKeysWait || ports.cancelled()) return false;
    ports.sleep(kPollInterval);
  }
}

void bring_to_front(platform::Input& input, std::uint64_t window) {
  // A minimized window is restored first.
  if (input.is_minimized(window)) input.restore(window);
  if (input.activate(window)) return;
  // A window manager may refuse activation to a program without recent input; a key tap counts as some.
  (void)input.send_chord({platform::kAlt, ""});
  (void)input.activate(window);
}

std::expected<void, std::string> type_text(platform::Input& input, const std::string& text) {
  // A NUL byte is refused before the platform is asked to type.
  if (text.find('\0') != std::string::npos)
    return std::unexpected(
        "Typing failed: you tried to simulate invalid input: (the text contained a null byte)");
  const auto typed = input.type_text(text);
  if (!typed) return std::unexpected("Typing failed: simulating input failed: (" + typed.error() + ")");
  return {};
}

std::array<std::string, 2> identifiers_of(const InsertTarget& target) {
  return {target.program, target.window_class};
}

// Decides the method, then types or pastes. Every failure still ends with the text copied.
InsertOutcome deliver(const InsertPorts& ports, const InsertJob& job, bool terminal) {
  const auto method = choose_delivery(terminal, job.method, job.text);
  if (!method) {
    return copy_on_failure(ports, job.text, FailureReason::Terminal,
                           "It has several lines, and in a terminal each line break acts as Enter.");
  }
  // A terminal without a clipboard paste key (xterm, urxvt) would ignore the chord: type instead.
  if (*method == DeliveryMethod::Type ||
      (terminal && !has_clipboard_paste_key(identifiers_of(*job.target)))) {
    const auto typed = type_text(ports.input, job.text);
    if (!typed) return copy_on_failure(ports, job.text, FailureReason::InputFailed, typed.error());
    return Inserted{DeliveryMethod::Type, true};
  }
  const auto pasted = paste_text(ports, job.text, terminal, job.target->window);
  if (!pasted) return copy_on_failure(ports, job.text, pasted.error().reason, pasted.error().sentence);
  return Inserted{DeliveryMethod::Paste, *pasted};
}

std::string destination(const InsertTarget& target, bool terminal) {
  return "destination: " + target.program + " / " + target.window_class + (terminal ? " (terminal)" : "");
}

}  // namespace

const char* failure_reason_name(FailureReason reason) {
  // at() throws for a value outside the nine names.
  return kFailureReasonNames.at(static_cast<std::size_t>(reason));
}

// The lambdas hold `app` by reference, so the ports must not outlive it; `cancelled` turns true
// once the app is closing.
InsertPorts insert_ports(App& app) {
  auto& platform = app.platform();
  return InsertPorts{*platform.input,
                     *platform.clipboard,
                     clipboard_restorer(app),
                     [&app](std::function<void()> work) { app.host().post_to_main(std::move(work)); },
                     [] { return Clock::now(); },
                     [&app](std::chrono::milliseconds delay) { (void)app.sleep_unless_closing(delay); },
                     [&app] { return app.closing(); }};
}

InsertOutcome copy_on_failure(const InsertPorts& ports, const std::string& text, FailureReason reason,
                              const std::string& message) {
  const auto copied = copy_on_main(ports, text);
  if (copied) return Copied{reason, message};
  // The text is on the clipboard even though it could not be hidden from history, so this still
  // counts as copied.
  if (copied.error().placed) {
    log::warn(log::kInsert, copied.error().sentence);
    return Copied{reason, message};
  }
  return Failed{message + " Copying to the clipboard also failed: " + copied.error().sentence};
}

std::expected<bool, PasteFailure> paste_text(const InsertPorts& ports, const std::string& text, bool terminal,
                                             std::optional<std::uint64_t> window) {
  // The snapshot is taken before our text overwrites the clipboard; without it, nothing could be
  // restored.
  auto saved = snapshot_clipboard(ports);
  const auto copied = copy_on_main(ports, text);
  if (!copied && !copied.error().placed)
    return std::unexpected(PasteFailure{FailureReason::InputFailed, copied.error().sentence});
  // Our text is on the clipboard even when it could not be hidden from history; the user's own
  // contents must come back all the same.
  if (!copied) log::warn(log::kInsert, copied.error().sentence);
  // The token comes from a full success or from a partial one; both let the restore check
  // ownership.
  const auto token = copied ? *copied : *copied.error().placed;

  // The snapshot may have taken a while: the chord must reach the window the user was typing in.
  if (window && !target_has_focus(ports.input, *window))
    return std::unexpected(PasteFailure{FailureReason::FocusChanged, "Focus moved to another window."});
  // Terminals get Ctrl+Shift+V; other windows get Ctrl+V.
  const std::uint8_t modifiers = platform::kCtrl | (terminal ? platform::kShift : 0);
  const auto sent = ports.input.send_chord({modifiers, "V"});
  if (!sent)
    return std::unexpected(PasteFailure{FailureReason::InputFailed, "Paste failed: " + sent.error()});
  // The paste went through, but with no snapshot there is nothing to restore: `false` means not
  // preserved.
  if (!saved) return false;

  // `saved` is captured by reference, which stays valid because ask_main waits for the answer.
  const auto scheduled = ask_main<bool>(ports, [&ports, &saved, token](auto done) {
    ports.restorer.schedule(std::move(*saved), token);
    done(true);
  });
  // Work dropped during closing reports the clipboard as not preserved.
  return scheduled.value_or(false);
}

InsertOutcome insert_worker(const InsertPorts& ports, InsertJob job) {
  if (!job.target) {
    return copy_on_failure(ports, job.text, FailureReason::NoTarget, "There was no window to insert into.");
  }
  const InsertTarget& target = *job.target;
  // Compares the target's program and window class with the job's list of terminal programs.
  const bool terminal = is_terminal(identifiers_of(target), job.terminal_programs);
  log::info(log::kInsert, destination(target, terminal));

  // The window first: a closed window's process may be gone too, which must not read as other rights.
  if (!ports.input.window_exists(target.window)) {
    return copy_on_failure(ports, job.text, FailureReason::TargetClosed,
                           "The window you were typing in has closed.");
  }
  if (ports.input.has_higher_rights(target.process_id)) {
    return copy_on_failure(ports, job.text, FailureReason::ElevatedTarget,
                           "That app is running as administrator, so text can't be typed into it.");
  }
  bring_to_front(ports.input, target.window);
  if (!wait_for_focus(ports, target.window)) {
    return copy_on_failure(ports, job.text, FailureReason::FocusChanged,
                           "Couldn't return to the window you were typing in.");
  }
  if (!wait_for_released_keys(ports)) {
    return copy_on_failure(ports, job.text, FailureReason::KeysHeld, "Keys were still held down.");
  }
  // A short pause after focus and key release, then focus is checked again before any input goes
  // out.
  ports.sleep(kSettle);
  if (ports.cancelled() || !target_has_focus(ports.input, target.window)) {
    return copy_on_failure(ports, job.text, FailureReason::FocusChanged, "Focus moved to another window.");
  }
  return deliver(ports, job, terminal);
}

}  // namespace kivo::launcher
