/*
 * Builds the tray icon's menu and dispatches its item ids and icon clicks. `create_tray_icon`
 * registers the icon with the menu without an update item; passing a version to `build_tray_menu`
 * adds the "Restart to update" item first. That item runs the installer stored in a single
 * function-local static, which `set_update_installer` replaces. A failed install is logged and
 * shown as an error toast.
 */
#include "launcher/tray.h"

#include <utility>

#include "core/app.h"
#include "core/events.h"
#include "core/log.h"
#include "launcher/launcher.h"
#include "launcher/toast.h"

namespace kivo::launcher {
namespace {

// A default-constructed item serves as the separator.
platform::TrayMenuItem separator() { return {}; }

UpdateInstaller& update_installer() {
  // One installer for the whole process, created empty on the first call.
  static UpdateInstaller installer;
  return installer;
}

void install_update_from_tray(App& app) {
  if (!update_installer()) return;  // the tray is created after start-up sets it
  // Install failures are not retried; the error text is logged and shown to the user as an error
  // toast.
  const auto installed = update_installer()(app);
  if (installed) return;
  log::warn(log::kTray, "update install failed: " + installed.error());
  show_toast(app, installed.error(), launcher::ToastTone::Error);
}

}  // namespace

void set_update_installer(UpdateInstaller installer) { update_installer() = std::move(installer); }

// The `App` argument is unused. The ids given here are the ones `on_tray_menu_event` dispatches
// on.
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

// An id not listed here is ignored.
void on_tray_menu_event(App& app, const std::string& item_id) {
  if (item_id == "open") {
    open_launcher(app, Capture::Nothing);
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

// A click on the icon does the same as the "open" item.
void on_tray_icon_event(App& app) { open_launcher(app, Capture::Nothing); }

std::expected<void, std::string> create_tray_icon(App& app) {
  // The menu starts without the update item; tray warnings go to the log.
  const platform::TraySpec spec{kTrayId, "Kivo", build_tray_menu(app, std::nullopt),
                                [](const std::string& warning) { log::warn(log::kTray, warning); }};
  // Both handlers keep a reference to `app`, which must outlive the tray.
  return app.host().create_tray(
      spec, [&app](const std::string& item_id) { on_tray_menu_event(app, item_id); },
      [&app] { on_tray_icon_event(app); });
}

}  // namespace kivo::launcher
