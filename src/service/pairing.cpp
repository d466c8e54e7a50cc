/*
 * Supplies the pieces of device pairing: sign-in states mapped to and from their names, the
 * device's display name built from system text, a random secret, and writes and probes of the
 * system credential store. Store failures are logged with the store's own reason, while the caller
 * gets one fixed sentence for the user.
 */
#include "service/pairing.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/digest.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/log.h"
#include "core/state.h"
#include "core/text.h"
#include "platform/system.h"
#include "service/api.h"

namespace kivo::pairing {
namespace {

constexpr std::size_t kNameCharacters = 60;
constexpr const char* kSaveFailed = "Could not save the sign-in to the system credential store.";
constexpr const char* kNoStore = "there is no credential store";

std::optional<std::string> valid_text(std::optional<std::string> text) {
  if (text && !text::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// One table serves both directions. It has an entry for every enumerator, which
// pairing_status_name relies on, since it uses the find result without a check.
constexpr std::array<std::pair<PairingStatus, std::string_view>, 4> kStatusNames = {{
    {PairingStatus::Pending, "pending"},
    {PairingStatus::Denied, "denied"},
    {PairingStatus::Expired, "expired"},
    {PairingStatus::Approved, "approved"},
}};

}  // namespace

std::string_view pairing_status_name(PairingStatus status) {
  return std::ranges::find(kStatusNames, status, &std::pair<PairingStatus, std::string_view>::first)->second;
}

std::optional<PairingStatus> pairing_status_named(std::string_view name) {
  const auto found =
      std::ranges::find(kStatusNames, name, &std::pair<PairingStatus, std::string_view>::second);
  if (found == kStatusNames.end()) return std::nullopt;
  return found->first;
}

std::string device_name(const std::optional<std::string>& computer_name,
                        const std::optional<std::string>& hostname_file) {
  std::optional<std::string> name = computer_name;
  // Only the file text is trimmed, so "host\n" gives "Linux PC (host)". A set variable is used as
  // it stands, and an empty one still gives plain "Linux PC".
  if (!name && hostname_file) name = std::string(text::trim_ascii_white_space(*hostname_file));
  if (!name || name->empty()) return "Linux PC";
  return "Linux PC (" + std::string(text::first_characters(*name, kNameCharacters)) + ")";
}

std::string device_name(platform::System& system) {
  const auto variable = valid_text(system.name_variable());
  // The host name file is consulted only when the variable is missing or not valid UTF-8.
  return device_name(variable, variable ? std::nullopt : valid_text(system.host_name_text()));
}

std::string make_secret() {
  std::array<unsigned char, 32> bytes{};
  // A failed random source goes to fatal instead of returning a secret made from zeroed bytes.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) fatal("the system random source failed");
  return digest::hex(bytes);
}

std::expected<void, std::string> save_credentials(platform::CredentialStore* store,
                                                  const credentials::Credentials& credentials) {
  const auto entry = credentials::credential_entry(store);
  // A missing store takes the same path as a failed write, so both are logged and both return
  // kSaveFailed.
  const auto written = entry ? entry->write_secret(credentials::serialize_credentials(credentials))
                             : std::expected<void, std::string>(std::unexpected(kNoStore));
  if (!written) {
    log::warn(log::kCommands, "could not save the sign-in: " + written.error());
    return std::unexpected(kSaveFailed);
  }
  return {};
}

std::expected<void, std::string> check_credential_store(platform::CredentialStore* store) {
  const auto entry = credentials::credential_entry(store);
  // Only a failed read counts; an empty optional (no saved entry yet) still shows the store
  // answers.
  const auto read = entry ? entry->read_secret()
                          : std::expected<std::optional<std::string>, std::string>(std::unexpected(kNoStore));
  if (!read) {
    log::warn(log::kCommands, "sign-in cannot start: " + read.error());
    return std::unexpected(kSaveFailed);
  }
  return {};
}

}  // namespace kivo::pairing
