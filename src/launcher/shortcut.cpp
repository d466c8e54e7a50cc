/*
 * Turns accelerator text such as "CmdOrCtrl+Shift+K" into a `KeyCombo`, grabs it on the desktop
 * and reacts to its presses. Parsing trims the outer text and splits it on '+'. Every token but
 * the last must name a modifier and the last must name a key, both matched case-insensitively, and
 * at least one of Alt, Ctrl or Super is required. Registering releases all grabs before grabbing
 * the new combination and, when the system refuses, grabs the previous one again. Each press
 * toggles the launcher, and the start-up step records a failed registration in the app state.
 */
#include "launcher/shortcut.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/log.h"
#include "core/state.h"
#include "launcher/launcher.h"

namespace kivo::launcher {
namespace {

using platform::KeyCombo;

// Names are compared with the upper-cased token, so entries are upper case. The CmdOrCtrl forms
// map to Ctrl, while Cmd and Command alone map to Super.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> kModifierTokens{{
    {"ALT", platform::kAlt},
    {"OPTION", platform::kAlt},
    {"CTRL", platform::kCtrl},
    {"CONTROL", platform::kCtrl},
    {"CMDORCTRL", platform::kCtrl},
    {"CMDORCONTROL", platform::kCtrl},
    {"COMMANDORCTRL", platform::kCtrl},
    {"COMMANDORCONTROL", platform::kCtrl},
    {"SUPER", platform::kSuper},
    {"CMD", platform::kSuper},
    {"COMMAND", platform::kSuper},
    {"SHIFT", platform::kShift},
}};

// These are matched case-insensitively, but returned in the casing written here, which is the
// canonical name.
constexpr std::array<std::string_view, 23> kNamedKeys{
    "Space",      "Enter", "Backquote", "Minus",  "Equal",    "BracketLeft", "BracketRight", "Backslash",
    "Semicolon",  "Quote", "Comma",     "Period", "Slash",    "ArrowUp",     "ArrowDown",    "ArrowLeft",
    "ArrowRight", "Home",  "End",       "PageUp", "PageDown", "Insert",      "Delete"};

// Only ASCII a–z change; other bytes, including UTF-8, pass through untouched and no locale is
// consulted.
std::string upper(std::string_view text) {
  std::string result(text);
  for (auto& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint8_t> modifier_of(std::string_view token) {
  const auto key = upper(token);
  for (const auto& [name, bit] : kModifierTokens)
    if (name == key) return bit;
  return std::nullopt;
}

// The key's canonical name, e.g. "k" → "K", "f12" → "F12", "pageup" → "PageUp".
std::optional<std::string> key_of(std::string_view token) {
  const auto key = upper(token);
  // A single letter or digit, e.g. "k" gives "K".
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) return key;
  // The rule that the second character is not '0' rules out "F0" and "F05", and the limit of at
  // most two digits keeps `stoi` in range. "F25" passes these checks, fails `number <= 24`, then
  // matches no named key.
  if ((key.size() == 2 || key.size() == 3) && key[0] == 'F' && key[1] != '0' &&
      std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int number = std::stoi(key.substr(1));
    if (number <= 24) return key;
  }
  for (const auto name : kNamedKeys)
    if (upper(name) == key) return std::string(name);
  return std::nullopt;
}

// Always yields at least one token: "" gives one empty token, and "Ctrl++" gives "Ctrl", "", "". A
// '+' key therefore cannot be written, and a trailing '+' leaves an empty key that `key_of`
// rejects.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    tokens.push_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return tokens;
    start = plus + 1;
  }
}

std::optional<KeyCombo> parse_combo(std::string_view text) {
  const auto tokens = split_plus(text);
  KeyCombo combo;
  // Repeated modifiers are ORed together, so "Ctrl+Ctrl+K" equals "Ctrl+K". Inner tokens are not
  // trimmed, so "Ctrl + K" fails.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const auto modifier = modifier_of(tokens[i]);
    if (!modifier) return std::nullopt;
    combo.modifiers |= *modifier;
  }
  // `split_plus` never returns an empty vector, so `back()` is always valid.
  auto key = key_of(tokens.back());
  if (!key) return std::nullopt;
  combo.key = std::move(*key);
  return combo;
}

platform::Desktop& desktop(App& app) { return *app.platform().desktop; }

}  // namespace

std::expected<KeyCombo, std::string> parse_shortcut(const std::string& text) {
  const auto combo = parse_combo(trim(text));
  if (!combo) return std::unexpected("\"" + text + "\" is not a valid shortcut.");
  // Shift alone or no modifier at all is refused, e.g. "Shift+K" or "K".
  if ((combo->modifiers & (platform::kAlt | platform::kCtrl | platform::kSuper)) == 0)
    return std::unexpected(std::string("Include Ctrl, Alt or the Command/Windows key in the shortcut."));
  return *combo;
}

std::expected<void, std::string> register_shortcut(App& app, const std::string& text,
                                                   const std::optional<std::string>& previous) {
  const auto combo = parse_shortcut(text);
  if (!combo) return std::unexpected(combo.error());
  // A parse failure returns before this line, so the old grab survives bad text. From here on the
  // old grab is gone, which is why a refusal must restore it.
  desktop(app).release_shortcuts();
  const auto grabbed = desktop(app).grab_shortcut(*combo);
  if (grabbed) return {};
  log::warn(log::kShortcut, "shortcut " + text + " could not be registered: " + grabbed.error());
  // The previous text is parsed again, and a failure to parse or re-grab it is ignored. The caller
  // always gets `kShortcutTaken`, while the system's own reason goes only to the log.
  if (previous)
    if (const auto restored = parse_shortcut(*previous)) (void)desktop(app).grab_shortcut(*restored);
  return std::unexpected(std::string(kShortcutTaken));
}

void on_global_shortcut(App& app, platform::KeyState state) {
  // Released is ignored, so each physical press toggles the launcher once.
  if (state != platform::KeyState::Pressed) return;
  if (launcher_is_visible(app)) {
    hide_launcher(app);
    return;
  }
  open_launcher_for_shortcut(app);
}

void emit_shortcut_error(App& app) { (void)app.host().emit("shortcut:error", nullptr, std::nullopt); }

void install_shortcut_handler(App& app) {
  // The handler keeps a reference to `app`, which must outlive the desktop's use of it.
  desktop(app).set_shortcut_handler([&app](platform::KeyState state) { on_global_shortcut(app, state); });
}

void register_startup_shortcut(App& app) {
  auto& state = app.state<AppState>();
  // With no previous shortcut, a failure here leaves nothing grabbed.
  const auto registered = register_shortcut(app, state.settings.get().shortcut, std::nullopt);
  if (registered) {
    // On success, settings open only for an unpaired device that was not started in the
    // background.
    if (!started_in_background(app.arguments()) && needs_pairing(app)) show_settings(app);
    return;
  }
  log::warn(log::kLib, "startup shortcut unavailable: " + registered.error());
  // The error is stored before the settings view opens and before the event is emitted, so both
  // can read it.
  state.shortcut_error.set(registered.error());
  show_settings(app);
  emit_shortcut_error(app);
}

}  // namespace kivo::launcher
