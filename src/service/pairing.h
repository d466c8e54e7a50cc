// Device pairing: the start and poll of a sign-in and the saving of the device credential.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "service/credentials.h"

namespace kivo::platform {
class CredentialStore;
class System;
}  // namespace kivo::platform

namespace kivo::pairing {

// "Linux PC (name)" from the first 60 characters of the name, "Linux PC" without one. The variable
// The name variable wins when set (even empty); otherwise the trimmed host name file.
std::string device_name(const std::optional<std::string>& computer_name,
                        const std::optional<std::string>& hostname_file);
// Either read from the system; text that is not UTF-8 counts as missing.
std::string device_name(platform::System& system);

// The state of a sign-in as a poll finds it; the service and the page both use the names.
enum class PairingStatus { Pending, Denied, Expired, Approved };
std::string_view pairing_status_name(PairingStatus status);
std::optional<PairingStatus> pairing_status_named(std::string_view name);

// 32 random bytes as 64 lower-case hex characters.
std::string make_secret();

// A refusal is logged with the store's reason; the error is the sentence the user sees.
std::expected<void, std::string> save_credentials(platform::CredentialStore* store,
                                                  const credentials::Credentials& credentials);
// Whether the store answers at all (a read of the entry), before a sign-in asks for the user's approval.
std::expected<void, std::string> check_credential_store(platform::CredentialStore* store);

}  // namespace kivo::pairing
