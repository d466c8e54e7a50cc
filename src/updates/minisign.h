// Release signatures in the minisign format: the public-key and signature files decoded exactly,
// Ed25519 for legacy signatures and Ed25519 over BLAKE2b-512 for prehashed ones, the global
// signature over signature and trusted comment, then the rule that the signed version is the one
// the release endpoint announced.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::updates {

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct SignatureFile {
  bool prehashed = false;  // "ED": the data is hashed with BLAKE2b-512 before signing
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard base64 with padding, nothing else allowed.
std::optional<std::string> decode_base64(std::string_view text);

// The text of a public-key file (comment line and key line) or its key line alone.
std::expected<PublicKey, std::string> decode_public_key(std::string_view file);
// The four lines of a signature file; CRLF line ends are accepted.
std::expected<SignatureFile, std::string> decode_signature(std::string_view file);

// Key id, data signature, then global signature.
std::expected<void, std::string> verify_signature(std::string_view data, const SignatureFile& signature,
                                                  const PublicKey& key);

// The first TAB-separated field of the trusted comment that starts with "version:", without it.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// The whole check of an update: `signature_b64` and `pubkey_b64` are base64 of the files. The
// version rule runs only once both signatures are good.
std::expected<void, std::string> verify_update(std::string_view data, std::string_view signature_b64,
                                               std::string_view pubkey_b64,
                                               std::string_view announced_version,
                                               bool require_signed_version);

}  // namespace kivo::updates
