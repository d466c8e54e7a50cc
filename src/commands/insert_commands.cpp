// The insert and copy commands: the text goes into the captured target, or onto the clipboard.
#include <future>
#include <memory>

#include "commands/commands.h"
#include "commands/terminal_programs.h"
#include "core/app.h"
#include "core/state.h"
#include "launcher/clipboard.h"
#include "launcher/insert/insert_worker.h"
#include "launcher/launcher.h"
#include "launcher/toast.h"

namespace kivo::commands {
namespace {

using launcher::Copied;
using launcher::Failed;
using launcher::Inserted;
using launcher::InsertOutcome;

constexpr std::size_t kLongestText = 200'000;
constexpr const char* kCancelled = "The insertion was cancelled because Kivo is closing.";

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

Json outcome_json(const InsertOutcome& outcome) {
  Json json;
  std::visit(Overloaded{[&](const Inserted& inserted) {
                          json["result"] = "inserted";
                          json["method"] = launcher::delivery_method_name(inserted.method);
                          json["clipboardPreserved"] = inserted.clipboard_preserved;
                        },
                        [&](const Copied& copied) {
                          json["result"] = "copied";
                          json["reason"] = launcher::failure_reason_name(copied.reason);
                          json["detail"] = copied.detail;
                        },
                        [&](const Failed& failed) {
                          json["result"] = "failed";
                          json["detail"] = failed.detail;
                        }},
             outcome);
  return json;
}

void toast_outcome(App& app, const InsertOutcome& outcome) {
  if (const auto* inserted = std::get_if<Inserted>(&outcome)) {
    if (!inserted->clipboard_preserved)
      launcher::show_toast(app, "Inserted. Your previous clipboard contents could not be kept.",
                           launcher::ToastTone::Info);
  } else if (const auto* copied = std::get_if<Copied>(&outcome)) {
    const bool hint = copied->reason != launcher::FailureReason::PermissionRequired;
    launcher::show_toast(
        app, "Copied to the clipboard. " + copied->detail + (hint ? " Paste it where you need it." : ""),
        launcher::ToastTone::Info);
  } else {
    launcher::show_toast(app, std::get<Failed>(outcome).detail, launcher::ToastTone::Error);
  }
}

void remember_program(AppState& state, const launcher::InsertTarget& target) {
  for (const auto* identifier : {&target.program, &target.window_class}) {
    auto name = settings::trimmed_lower(*identifier);
    if (name.empty()) continue;
    state.last_program.set(std::move(name));
    return;
  }
}

launcher::InsertJob take_job(App& app, std::string text) {
  AppState& state = app_state_of(app);
  auto target = state.target.take();
  if (target) remember_program(state, *target);
  const auto settings = state.settings.get();
  return {std::move(text), settings.terminal_programs, std::move(target), settings.insert_method};
}

// The worker holds its pool thread for up to a few seconds; this task waits for it without work of its own.
std::optional<InsertOutcome> run_on_blocking_pool(App& app, launcher::InsertJob job) {
  auto promise = std::make_shared<std::promise<InsertOutcome>>();
  auto future = promise->get_future();
  // The job holds the only promise: a job the closing pool drops unrun breaks it and wakes us.
  app.blocking().spawn([&app, promise = std::move(promise), job = std::move(job)]() mutable {
    promise->set_value(launcher::insert_worker(launcher::insert_ports(app), std::move(job)));
  });
  std::optional<InsertOutcome> outcome;
  try {
    outcome = future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
  // A job cut short by closing says nothing true about the target.
  if (app.closing()) return std::nullopt;
  return outcome;
}

}  // namespace

CommandResult insert_text(App& app, const Json& args) {
  auto text = arg_string(args, "insert_text", "text");
  if (!text) return std::unexpected(text.error());
  if (text->empty() || text->size() > kLongestText)
    return std::unexpected(Json("The text is empty or too long to insert."));
  auto job = take_job(app, std::move(*text));
  // The window and the keyboard are the main loop's; the launcher must be gone before the worker
  // brings the target back.
  if (!app.run_on_main([&app] { launcher::hide_main_window(app); })) return std::unexpected(Json(kCancelled));
  const auto outcome = run_on_blocking_pool(app, std::move(job));
  if (!outcome) return std::unexpected(Json(kCancelled));
  toast_outcome(app, *outcome);
  // Through the main loop too, so the page hears of the hiding after the toast was shown.
  app.host().post_to_main(
      [&app] { (void)app.host().emit("launcher:hidden", nullptr, std::string(launcher::kMainWindow)); });
  return outcome_json(*outcome);
}

CommandResult copy_text(App& app, const Json& args) {
  const auto text = arg_string(args, "copy_text", "text");
  if (!text) return std::unexpected(text.error());
  if (text->size() > kLongestText) return std::unexpected(Json("The text is too long to copy."));
  const auto copied = launcher::copy_text_to_clipboard(*app.platform().clipboard, *text);
  if (!copied) return std::unexpected(Json(copied.error().sentence));
  launcher::hide_launcher(app);
  launcher::show_toast(app, "Copied to the clipboard.", launcher::ToastTone::Info);
  return nullptr;
}

}  // namespace kivo::commands
