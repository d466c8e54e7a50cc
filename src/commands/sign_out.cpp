// sign_out: tells the service, forgets the credential and clears the page's cache and documents.
#include <filesystem>
#include <system_error>

#include "commands/cache.h"
#include "commands/commands.h"
#include "core/app.h"
#include "core/events.h"
#include "core/log.h"
#include "core/state.h"
#include "service/api.h"
#include "service/credentials.h"

namespace kivo::commands {
namespace {

// Nothing is sent when no bearer token can be formed from the state. The reply and any failure are
// ignored.
void tell_service(const AppState& state) {
  const auto token = api::bearer_token(state);
  if (!token) return;
  (void)api::send_request(*state.http, "POST", "/v1/signout", *token,
                          std::nullopt);  // the answer changes nothing
}

void delete_stored_credential(App& app) {
  const auto entry = credentials::credential_entry(app.platform().credentials.get());
  if (!entry) return;
  if (const auto removed = entry->remove(); !removed) {
    log::warn(log::kCommands, "could not delete the stored sign-in: " + removed.error());
  }
}

}  // namespace

// Order matters. The service is told first, while the credential is still held in the state,
// because tell_service reads the token from there. The stored sign-in, the cached copy and the
// held credential go after that.
CommandResult sign_out(App& app, const Json&) {
  AppState& state = app_state_of(app);
  tell_service(state);
  delete_stored_credential(app);
  (void)cache::remove_entry(state.credential_dir, "device-credential.json");
  state.credentials.take();

  std::error_code error;
  std::filesystem::remove_all(state.catalogs_dir, error);
  // A missing catalogs folder counts as already cleared. Any other failure returns the error
  // before the documents folder is touched and before "account:changed" is emitted.
  if (error && error != std::errc::no_such_file_or_directory) {
    return std::unexpected(Json("Could not clear cache: " + error.message()));
  }
  std::filesystem::remove_all(state.documents_dir, error);
  (void)emit_to_main(app, "account:changed");
  return nullptr;
}

}  // namespace kivo::commands
