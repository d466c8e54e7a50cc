// The commands of the self-update: the page's "Check for updates" and "Restart to update".
#include "commands/commands.h"
#include "updates/updates.h"

namespace kivo::commands {

CommandResult check_update(App& app, const Json&) {
  auto checked = updates::check_and_download(app);
  if (!checked) return std::unexpected(Json(checked.error()));
  return updates::serialize_update_status(*checked);
}

CommandResult install_update(App& app, const Json&) {
  if (auto installed = updates::install_update(app); !installed)
    return std::unexpected(Json(installed.error()));
  return nullptr;
}

}  // namespace kivo::commands
