#include "service/pairing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <span>
#include <vector>

#include "core/app.h"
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

std::string hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string trim_blanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

// The first `count` Unicode scalar values of valid UTF-8.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool lead = (static_cast<unsigned char>(text[at]) & 0xc0) != 0x80;
    if (lead && seen++ == count) return std::string(text.substr(0, at));
  }
  return std::string(text);
}

std::optional<std::string> valid_text(std::optional<std::string> text) {
  if (text && !text::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace

std::string device_name(const std::optional<std::string>& computer_name,
                        const std::optional<std::string>& hostname_file) {
  std::optional<std::string> name = computer_name;
  if (!name && hostname_file) name = trim_blanks(*hostname_file);
  if (!name || name->empty()) return "Linux PC";
  return "Linux PC (" + first_characters(*name, kNameCharacters) + ")";
}

std::string device_name(platform::System& system) {
  const auto variable = valid_text(system.name_variable());
  return device_name(variable, variable ? std::nullopt : valid_text(system.host_name_text()));
}

std::string make_secret() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) fatal("the system random source failed");
  return hex(bytes.data(), bytes.size());
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    fatal("SHA-256 is always available");
  }
  return hex(digest.data(), length);
}

std::expected<void, std::string> save_credentials(platform::CredentialStore* store,
                                                  const credentials::Credentials& credentials) {
  const auto entry = credentials::credential_entry(store);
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
  const auto read = entry ? entry->read_secret()
                          : std::expected<std::optional<std::string>, std::string>(std::unexpected(kNoStore));
  if (!read) {
    log::warn(log::kCommands, "sign-in cannot start: " + read.error());
    return std::unexpected(kSaveFailed);
  }
  return {};
}

}  // namespace kivo::pairing
