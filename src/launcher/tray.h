// The tray icon's menu and what its items and a left click do.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kivo {
class App;
}

namespace kivo::launcher {

inline constexpr const char* kTrayId = "main";

// The update item and its separator come first when `version` is given.
std::vector<platform::TrayMenuItem> build_tray_menu(App& app, const std::optional<std::string>& version);
void on_tray_menu_event(App& app, const std::string& item_id);
// A left-button release on the icon.
void on_tray_icon_event(App& app);

// What "Restart to update" runs: the error sentence when the install did not start. Start-up sets
// it, since the update command sits above the launcher.
using UpdateInstaller = std::function<std::expected<void, std::string>(App& app)>;
void set_update_installer(UpdateInstaller installer);

// Setup's tray step: the icon "main" with the start-up menu and both handlers.
std::expected<void, std::string> create_tray_icon(App& app);

}  // namespace kivo::launcher
