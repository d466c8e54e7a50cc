// The bodies of the quick commands that need no subsystem of their own.
#include <chrono>
#include <iomanip>
#include <sstream>

#include "commands/commands.h"
#include "core/app.h"
#include "core/log.h"
#include "core/state.h"
#include "launcher/launcher.h"
#include "service/api.h"
#include "updates/updates.h"

namespace kivo::commands {
namespace {

// The build's account portal origin without trailing "/".
std::string account_portal() { return api::trim_trailing_slashes(KIVO_ACCOUNT_PORTAL); }

// An absent text becomes JSON null, so the key is still present in the page's object.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Fixed notation with one digit after the point, e.g. 12.345 gives "12.3" and 0.04 gives "0.0".
std::string one_decimal(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(1) << value;
  return out.str();
}

}  // namespace

// Asks the application to quit, then answers the page with null.
CommandResult quit(App& app, const Json&) {
  quit_application(app);
  return nullptr;
}

// Collects the page's start-up facts into one object; "platform" and "debug" are fixed values
// here.
CommandResult app_info(App& app, const Json&) {
  const AppState& state = app_state_of(app);
  Json info;
  info["version"] = app.context().identity.version;
  info["platform"] = "linux";
  info["debug"] = false;
  info["adminUrl"] = account_portal();
  info["updaterConfigured"] = updates::updater_configured(app);
  state.shortcut_error.with([&](const std::optional<std::string>& shortcut_error) {
    info["shortcutError"] = optional_text(shortcut_error);
    info["configError"] = optional_text(api::validate_base_address());
    info["mode"] = launcher::launcher_mode_name(state.mode.get());
  });
  // A page that subscribed after the launcher was shown catches up on the "launcher:open" it missed.
  info["launcherVisible"] = launcher::launcher_is_visible(app);
  // Only whether a target is held is reported, never the target itself.
  info["hasTarget"] = state.target.get().has_value();
  return info;
}

// The credentials are read once into a local value, so every field below comes from the same read.
CommandResult account_status(App& app, const Json&) {
  const auto credentials = app_state_of(app).credentials.get();
  // Takes a pointer to a string member of Credentials, so one helper gives email, uid or device
  // id, and null when signed out.
  const auto field = [&](std::string credentials::Credentials::*member) {
    return credentials ? Json((*credentials).*member) : Json(nullptr);
  };
  Json status;
  status["signedIn"] = credentials.has_value();
  status["email"] = field(&credentials::Credentials::email);
  status["uid"] = field(&credentials::Credentials::uid);
  status["deviceId"] = field(&credentials::Credentials::device_id);
  return status;
}

CommandResult launcher_ready(App& app, const Json&) {
  const auto shown_at = app_state_of(app).shown_at.take();
  // With no show time held, the call answers null and neither notifies the launcher nor logs.
  if (!shown_at) return nullptr;
  launcher::on_launcher_page_ready(app);
  // Fractional milliseconds, e.g. 12345 microseconds becomes 12.345, logged as "12.3 ms" and
  // returned unrounded.
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *shown_at).count();
  log::info(log::kCommands, "launcher visible after " + one_decimal(elapsed_ms) + " ms");
  return elapsed_ms;
}

CommandResult pairing_cancel(App& app, const Json&) {
  // Drops any pending pairing, whose secret the page-console log masks while it is held; answers
  // null even when none was pending.
  app_state_of(app).pairing.take();
  return nullptr;
}

CommandResult open_legal(App& app, const Json& args) {
  const auto page = arg_string(args, "open_legal", "page");
  if (!page) return std::unexpected(page.error());
  // Only these two pages are opened, each under the account portal, e.g. "terms" opens the portal
  // origin followed by "/terms"; any other name is refused before the browser is asked.
  if (*page != "terms" && *page != "privacy") return std::unexpected(Json("That page doesn't exist."));
  const auto opened = app.opener().open_url(account_portal() + "/" + *page);
  if (!opened) {
    // The reason goes to the log only; the page gets a plain sentence.
    log::warn(log::kCommands, "could not open the browser: " + opened.error());
    return std::unexpected(Json("Could not open the browser."));
  }
  return nullptr;
}

CommandResult open_log_folder(App& app, const Json&) {
  const auto& log_dir = app_state_of(app).log_dir;
  const auto opened = app.opener().open_path(log_dir);
  if (!opened) {
    log::warn(log::kCommands, "could not open the log folder: " + opened.error());
    // The page's message carries the folder's path, so the user can still find the logs by hand.
    return std::unexpected(Json("Could not open the log folder. It is at " + log_dir.string()));
  }
  return nullptr;
}

// A fixed answer: nothing is required and access counts as granted, so the page has nothing to ask
// for.
CommandResult accessibility_status(App&, const Json&) {
  Json status;
  status["required"] = false;
  status["granted"] = true;
  return status;
}

CommandResult open_accessibility_settings(App&, const Json&) {
  // Refused every time with a sentence the page can show.
  return std::unexpected(Json("Not needed on Linux."));
}

// Serializes the updates' current status into the page's JSON form.
CommandResult update_status(App& app, const Json&) {
  return updates::serialize_update_status(updates::update_status(app));
}

}  // namespace kivo::commands
