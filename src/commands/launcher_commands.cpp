// The commands that drive the main window's faces.
#include "commands/commands.h"
#include "core/app.h"
#include "core/links.h"
#include "launcher/launcher.h"

namespace kivo::commands {

// The link is checked before the launcher hides, so a rejected URL leaves the window showing. A
// valid one hides the launcher before the browser is asked to open it.
CommandResult open_url(App& app, const Json& args) {
  const auto url = arg_string(args, "open_url", "url");
  if (!url) return std::unexpected(url.error());
  const auto link = links::check_link(*url);
  if (!link) return std::unexpected(Json(link.error()));
  launcher::hide_launcher(app);
  const auto opened = app.opener().open_url(*link);
  if (!opened) return std::unexpected(Json(opened.error()));
  return Json(nullptr);
}

// Ignores its arguments and answers null.
CommandResult launcher_dismiss(App& app, const Json&) {
  launcher::hide_launcher(app);
  return Json(nullptr);
}

CommandResult show_settings(App& app, const Json&) {
  launcher::show_settings(app);
  return Json(nullptr);
}

}  // namespace kivo::commands
