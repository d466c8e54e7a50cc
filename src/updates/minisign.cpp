/*
 * Checks an update against a minisign public key and signature. verify_update base64-decodes each
 * argument into the text of a key file and of a signature file, and decodes those line by line
 * into fixed-size fields. verify_signature then checks the key id, the data signature and the
 * global signature, in that order. Only after that is the version in the trusted comment compared
 * with the announced one. libsodium is initialised once through sodium_ready, and both
 * decode_base64 and verify_signature fail if that initialisation failed.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "updates/semver.h"

namespace kivo::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::unexpected<std::string> invalid() { return std::unexpected(std::string(kInvalidEncoding)); }

// Lines split at "\n" with one trailing "\r" removed from each; a final newline adds no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Each line loses one trailing \r, so a file with CRLF line ends decodes the same as one with
    // LF line ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies exactly N bytes; each caller has already checked that the decoded field is long enough to
// hold N.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, std::string_view bytes) {
  std::memcpy(target.data(), bytes.data(), N);
}

bool sodium_ready() {
  // A function-local static, so sodium_init runs once even across threads, and a failure is
  // remembered for every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Room for the decoded bytes with some to spare: a 56-character key line gets a 45-byte buffer
  // for its 42 decoded bytes.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // The end pointer must reach the end of the text, so characters after valid base64 are rejected
  // rather than ignored.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::expected<PublicKey, std::string> decode_public_key(std::string_view file) {
  const auto lines = split_lines(file);
  std::string_view key_line;
  if (lines.size() == 1) {
    key_line = lines[0];
  } else if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
    key_line = lines[1];
  } else {
    return invalid();
  }
  const auto bytes = decode_base64(key_line);
  // 42 bytes: the two-byte algorithm tag, then the 8-byte key id at offset 2, then the 32-byte
  // Ed25519 key at offset 10.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) return invalid();
  PublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<SignatureFile, std::string> decode_signature(std::string_view file) {
  const auto lines = split_lines(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return invalid();
  const auto signature = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // 74 bytes hold the tag, the 8-byte key id and the 64-byte signature; the global line must
  // decode to exactly 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) return invalid();
  SignatureFile decoded;
  if (signature->starts_with("ED")) {
    decoded.prehashed = true;
  } else if (!signature->starts_with("Ed")) {
    return invalid();
  }
  copy_into(decoded.key_id, std::string_view(*signature).substr(2, 8));
  copy_into(decoded.signature, std::string_view(*signature).substr(10, 64));
  decoded.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(decoded.global_signature, *global);
  return decoded;
}

std::expected<void, std::string> verify_signature(std::string_view data, const SignatureFile& signature,
                                                  const PublicKey& key) {
  if (!sodium_ready()) return std::unexpected(std::string(kVerificationFailed));
  // Checked before any cryptography, so a signature made with another key gets its own message
  // instead of a plain failure.
  if (signature.key_id != key.key_id) return std::unexpected(std::string(kDifferentKey));
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  // The unkeyed 64-byte BLAKE2b digest is verified in place of the data itself.
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.key.data()) != 0)
    return std::unexpected(std::string(kVerificationFailed));
  // The global signature covers the 64 signature bytes followed by the trusted comment text, which
  // ties the comment, and the version inside it, to this signature.
  std::string signed_part(signature.signature.begin(), signature.signature.end());
  signed_part += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()),
                                  signed_part.size(), key.key.data()) != 0)
    return std::unexpected(std::string(kVerificationFailed));
  return {};
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  // Walks the TAB-separated fields: for "timestamp:1\tversion:1.2.0\tfile:a.deb" the second field
  // gives "1.2.0"; an empty comment, or one without the field, reaches npos and gives none.
  while (true) {
    const auto end = trusted_comment.find('\t');
    const auto field = trusted_comment.substr(0, end);
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(end + 1);
  }
}

std::expected<void, std::string> verify_update(std::string_view data, std::string_view signature_b64,
                                               std::string_view pubkey_b64,
                                               std::string_view announced_version,
                                               bool require_signed_version) {
  // Each argument is base64 of a whole file whose own lines hold base64 again, so the data is
  // decoded twice.
  const auto key_file = decode_base64(pubkey_b64);
  if (!key_file) return invalid();
  const auto key = decode_public_key(*key_file);
  if (!key) return std::unexpected(key.error());
  const auto signature_file = decode_base64(signature_b64);
  if (!signature_file) return invalid();
  const auto signature = decode_signature(*signature_file);
  if (!signature) return std::unexpected(signature.error());
  if (auto verified = verify_signature(data, *signature, *key); !verified) return verified;
  if (!require_signed_version) return {};

  const auto version = signed_version(signature->trusted_comment);
  if (!version) {
    return std::unexpected(std::string(
        "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
        "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."));
  }
  const auto signed_semver = parse_semver(*version);
  const auto announced_semver = parse_semver(announced_version);
  // When both strings parse as semantic versions, they are compared field by field, build metadata
  // included; otherwise the raw strings must match exactly, so "v1.2.0" against "1.2.0" fails.
  const bool same = signed_semver && announced_semver ? identical(*signed_semver, *announced_semver)
                                                      : *version == announced_version;
  if (same) return {};
  return std::unexpected(
      "The update was signed for version " + *version + " but the update endpoint announced version " +
      std::string(announced_version) +
      ". The endpoint response may have been tampered with to force installing a different "
      "release.");
}

}  // namespace kivo::updates
