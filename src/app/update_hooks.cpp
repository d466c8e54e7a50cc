#include "app/update_hooks.h"

#include "core/log.h"
#include "launcher/launcher.h"
#include "launcher/toast.h"
#include "launcher/tray.h"

namespace kivo {
namespace {

// On the main thread, where the tray lives. Only the offer says when it could not be shown: the
// start-up face is what the tray shows already should its update fail to appear.
void set_tray_face(App& app, const std::optional<std::string>& version) {
  app.host().post_to_main([&app, version] {
    platform::Host& host = app.host();
    if (!host.has_tray(launcher::kTrayId)) return;
    auto shown = host.set_tray_menu(launcher::kTrayId, launcher::build_tray_menu(app, version));
    if (shown)
      shown = host.set_tray_tooltip(launcher::kTrayId,
                                    version ? "Kivo: version " + *version + " is ready to install" : "Kivo");
    if (!shown && version)
      log::warn(log::kUpdates, "could not add the update to the tray menu: " + shown.error());
  });
}

}  // namespace

updates::UpdateHooks launcher_update_hooks(App& app) {
  return {
      [&app](const std::optional<std::string>& version) { set_tray_face(app, version); },
      [&app](const std::string& message) { launcher::show_toast(app, message, launcher::ToastTone::Info); },
      [&app] { quit_application(app); }};
}

}  // namespace kivo
