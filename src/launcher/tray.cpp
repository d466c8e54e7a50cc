#include "launcher/tray.h"

#include "app/app.h"
#include "app/log.h"
#include "app/run.h"
#include "commands/commands.h"
#include "launcher/launcher.h"
#include "launcher/toast.h"

namespace kivo::launcher {
namespace {

platform::TrayMenuItem separator() { return {}; }

void install_update_from_tray(App& app) {
  const auto installed = commands::install_update(app, commands::Json::object());
  if (installed) return;
  const auto& error = installed.error();
  const std::string text = error.is_string() ? error.get<std::string>() : error.dump();
  log::warn(log::kTray, "update install failed: " + text);
  show_toast(app, text, "error");
}

}  // namespace

std::vector<platform::TrayMenuItem> build_tray_menu(App&, const std::optional<std::string>& version) {
  std::vector<platform::TrayMenuItem> menu;
  if (version) {
    menu.push_back({"update", "Restart to update to " + *version, true});
    menu.push_back(separator());
  }
  menu.push_back({"open", "Open launcher", true});
  menu.push_back({"sync", "Sync catalogs now", true});
  menu.push_back({"settings", "Settings\u2026", true});
  menu.push_back(separator());
  menu.push_back({"quit", "Quit", true});
  return menu;
}

void on_tray_menu_event(App& app, const std::string& item_id) {
  if (item_id == "open") {
    open_launcher(app, false);
  } else if (item_id == "sync") {
    (void)emit_to_main(app, "sync:request");
  } else if (item_id == "settings") {
    show_settings(app);
  } else if (item_id == "update") {
    install_update_from_tray(app);
  } else if (item_id == "quit") {
    quit_application(app);
  }
}

void on_tray_icon_event(App& app) { open_launcher(app, false); }

std::expected<void, std::string> create_tray_icon(App& app) {
  const platform::TraySpec spec{kTrayId, "Kivo", build_tray_menu(app, std::nullopt)};
  return app.host().create_tray(
      spec, [&app](const std::string& item_id) { on_tray_menu_event(app, item_id); },
      [&app] { on_tray_icon_event(app); });
}

}  // namespace kivo::launcher
