// The device credential's entry in the system credential store.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/credentials.h"

namespace kivo::platform {
class CredentialStore;
}

namespace kivo::credentials {

inline constexpr const char* kCredentialService = "app.kivo.desktop";
inline constexpr const char* kCredentialUser = "device-credential";

// The store entry (service "app.kivo.desktop", user "device-credential"); none when the system store
// cannot be used in this run.
class CredentialEntry {
 public:
  explicit CredentialEntry(platform::CredentialStore& store) : store_(store) {}
  std::expected<std::optional<std::string>, std::string> read_secret() const;
  std::expected<void, std::string> write_secret(const std::string& secret) const;
  std::expected<void, std::string> remove() const;

 private:
  platform::CredentialStore& store_;
};

std::optional<CredentialEntry> credential_entry(platform::CredentialStore* store);

// Compact JSON, keys deviceId, token, uid, email in that order.
std::string serialize_credentials(const Credentials& credentials);
// An object with the four texts (other keys ignored) or an array of the four in order.
std::optional<Credentials> parse_credentials(const std::string& text);

}  // namespace kivo::credentials
