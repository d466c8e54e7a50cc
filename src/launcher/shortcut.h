// The global shortcut: the accelerator grammar, registering it (keeping the previous one when the
// new one cannot be had), its presses, and the start-up registration.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace kivo {
class App;
}

namespace kivo::launcher {

inline constexpr const char* kShortcutTaken = "That shortcut is already used by another app.";

std::expected<platform::KeyCombo, std::string> parse_shortcut(const std::string& text);
std::expected<void, std::string> register_shortcut(App& app, const std::string& text,
                                                   const std::optional<std::string>& previous);
void on_global_shortcut(App& app, platform::KeyState state);
void emit_shortcut_error(App& app);

// Hands the press handler to the desktop; nothing is grabbed yet.
void install_shortcut_handler(App& app);
// Setup's shortcut step: registers the saved shortcut, then opens the settings view when the
// shortcut failed or an unpaired device was started by hand.
void register_startup_shortcut(App& app);

}  // namespace kivo::launcher
