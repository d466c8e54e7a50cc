/*
 * Binds the system credential store to one fixed entry and converts Credentials to and from JSON
 * text. Serializing always writes an object with the four keys, while parsing also takes a
 * four-element array in the same order.
 */
#include "service/credentials.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/text.h"
#include "platform/facilities.h"

namespace kivo::credentials {
namespace {

// The key order is the order of the array form, of the fields array below and of the Credentials
// constructor.
constexpr std::array<std::string_view, 4> kKeys = {"deviceId", "token", "uid", "email"};

}  // namespace

std::expected<std::optional<std::string>, std::string> CredentialEntry::read_secret() const {
  return store_.read(kCredentialService, kCredentialUser);
}

std::expected<void, std::string> CredentialEntry::write_secret(const std::string& secret) const {
  return store_.write(kCredentialService, kCredentialUser, secret);
}

std::expected<void, std::string> CredentialEntry::remove() const {
  return store_.remove(kCredentialService, kCredentialUser);
}

// A null store yields no entry.
std::optional<CredentialEntry> credential_entry(platform::CredentialStore* store) {
  if (!store) return std::nullopt;
  return CredentialEntry(*store);
}

std::string serialize_credentials(const Credentials& credentials) {
  nlohmann::ordered_json json;
  json["deviceId"] = credentials.device_id;
  json["token"] = credentials.token;
  json["uid"] = credentials.uid;
  json["email"] = credentials.email;
  return json.dump();
}

std::optional<Credentials> parse_credentials(const std::string& text) {
  const auto value = kivo::text::parse_record_json(text, kKeys);
  // Scalars and null are rejected; only an object or an array goes on.
  if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
  // An array must hold exactly four elements, in key order.
  if (value->is_array() && value->size() != kKeys.size()) return std::nullopt;
  std::array<std::string, 4> fields;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    // A missing key yields a null json value, which fails the string check, so every key must be
    // present as a string.
    const auto& field =
        value->is_array() ? (*value)[i] : value->value(std::string(kKeys[i]), nlohmann::json());
    if (!field.is_string()) return std::nullopt;
    fields[i] = field.get<std::string>();
  }
  return Credentials{fields[0], fields[1], fields[2], fields[3]};
}

}  // namespace kivo::credentials
