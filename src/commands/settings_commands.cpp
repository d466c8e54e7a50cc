/*
 * Reads and updates device settings. settings_update parses a patch, applies it to a copy of the
 * current settings, and stores that copy in shared state only after every step, including the
 * save, has succeeded. A shortcut change is registered first and rolled back if a later step
 * fails, restoring the previous grab and the stored shortcut error. Terminal program names are
 * trimmed, lowercased in the root locale, deduplicated, and limited in count and length. Success
 * emits settings:changed and answers with the rebuilt view.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "commands/commands.h"
#include "commands/terminal_programs.h"
#include "core/app.h"
#include "core/events.h"
#include "core/settings.h"
#include "core/state.h"
#include "core/text.h"
#include "launcher/shortcut.h"

namespace kivo::settings {
namespace {

constexpr std::size_t kMaxPrograms = 50;
constexpr std::size_t kMaxProgramBytes = 100;

}  // namespace

std::string trimmed_lower(const std::string& entry) {
  const std::string_view trimmed = text::trim_unicode_white_space(entry);
  icu::UnicodeString kept =
      icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
  // The root locale keeps lowercasing independent of the user's language; example: "  Kitty "
  // becomes "kitty".
  kept.toLower(icu::Locale::getRoot());
  std::string out;
  kept.toUTF8String(out);
  return out;
}

namespace {

bool valid_program_name(std::string_view name) {
  // The length limit counts UTF-8 bytes and is checked before decoding.
  if (name.size() > kMaxProgramBytes) return false;
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
    const UChar32 c = text.char32At(at);
    // Rejects C0 controls below 0x20 and the range 0x7F to 0x9F (DEL and the C1 controls).
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
  }
  return true;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> clean_terminal_programs(
    const std::vector<std::string>& given) {
  std::vector<std::string> cleaned;
  for (const auto& entry : given) {
    std::string name = trimmed_lower(entry);
    // Blank entries are dropped without an error.
    if (name.empty()) continue;
    if (!valid_program_name(name)) return std::unexpected("That program name is not valid.");
    // Duplicates are compared after normalising, so "Kitty" and " kitty" keep one entry, at the
    // first one's position.
    if (std::ranges::find(cleaned, name) == cleaned.end()) cleaned.push_back(std::move(name));
  }
  // The count is checked after duplicates are removed, so repeated names do not count toward the
  // limit of 50.
  if (cleaned.size() > kMaxPrograms) return std::unexpected("List at most 50 programs as terminals.");
  return cleaned;
}

}  // namespace kivo::settings

namespace kivo::commands {
namespace {

CommandResult fail(std::string sentence) { return std::unexpected(Json(std::move(sentence))); }

std::expected<void, std::string> switch_launch_at_login(platform::LaunchAtLogin& facility, bool on) {
  const auto switched = on ? facility.enable() : facility.disable();
  if (!switched) return std::unexpected("Could not change start-up setting: " + switched.error());
  return {};
}

// Steps 4 to 7 of an update, on the working copy: the plain values, the terminal list, launch at
// login and the save.
std::expected<void, std::string> apply_rest_of_patch(App& app, const settings::SettingsPatch& patch,
                                                     settings::DeviceSettings& working) {
  // Fields absent from the patch keep their current values.
  if (patch.insert_method) working.insert_method = *patch.insert_method;
  if (patch.theme) working.theme = *patch.theme;
  if (patch.error_reports) working.error_reports = *patch.error_reports;
  if (patch.terminal_programs) {
    auto cleaned = settings::clean_terminal_programs(*patch.terminal_programs);
    if (!cleaned) return std::unexpected(cleaned.error());
    working.terminal_programs = std::move(*cleaned);
  }
  // The system's start-up setting is switched before the save at the end.
  if (patch.launch_at_login) {
    if (auto switched = switch_launch_at_login(*app.platform().launch_at_login, *patch.launch_at_login);
        !switched) {
      return switched;
    }
  }
  // The save's result becomes the result of the whole update.
  return settings::save_device_settings(app_state_of(app).settings_dir, working);
}

// How to undo a shortcut registered by an update whose later step failed, so that the grab, the
// stored error and settings.json keep telling the same story.
struct ShortcutRollback {
  std::optional<std::string> previous;        // registered before the update; none: nothing was
  std::optional<std::string> shortcut_error;  // the stored error the update cleared
};

// With no previous shortcut, every grab is released. Any error from re-registering the previous
// shortcut is ignored.
void roll_back_shortcut(App& app, const ShortcutRollback& rollback) {
  if (rollback.previous) {
    (void)launcher::register_shortcut(app, *rollback.previous, std::nullopt);
  } else {
    app.platform().desktop->release_shortcuts();
  }
  // Restores the stored error that the update cleared, possibly none.
  app_state_of(app).shortcut_error.set(rollback.shortcut_error);
}

}  // namespace

CommandResult settings_get(App& app, const Json&) {
  // The view is built inside settings.with, from the value held there.
  const auto view = app_state_of(app).settings.with(
      [&](const settings::DeviceSettings& current) { return settings::build_settings_view(app, current); });
  return settings::settings_view_json(view);
}

CommandResult settings_update(App& app, const Json& args) {
  const auto patch = settings::parse_settings_patch(nlohmann::json(arg_value(args, "patch")));
  if (!patch) return std::unexpected(invalid_arg("settings_update", "patch", patch.error()));
  AppState& state = app_state_of(app);
  settings::DeviceSettings working = state.settings.get();

  std::optional<ShortcutRollback> rollback;
  // An unchanged shortcut is not registered again.
  if (patch->shortcut && *patch->shortcut != working.shortcut) {
    const auto held_error = state.shortcut_error.get();
    // A saved shortcut that failed to register in this run holds no grab to put back.
    const auto previous = held_error ? std::nullopt : std::optional<std::string>(working.shortcut);
    if (auto registered = launcher::register_shortcut(app, *patch->shortcut, previous); !registered) {
      return fail(registered.error());
    }
    // The stored error is cleared only after a successful registration.
    state.shortcut_error.set(std::nullopt);
    rollback = ShortcutRollback{previous, held_error};
    working.shortcut = *patch->shortcut;
  }
  if (auto applied = apply_rest_of_patch(app, *patch, working); !applied) {
    if (rollback) roll_back_shortcut(app, *rollback);
    return fail(applied.error());
  }
  // Shared state changes only here, so a failed update leaves the held settings as they were.
  state.settings.set(working);
  (void)emit_to_main(app, "settings:changed");
  // The view is built from the working copy that was just saved.
  return settings::settings_view_json(settings::build_settings_view(app, working));
}

}  // namespace kivo::commands
