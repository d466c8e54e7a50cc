/*
 * Builds minisign key and signature files with libsodium for the tests. The constructor makes an
 * Ed25519 key pair and a random 8-byte key id, and `public_key_file` and `sign` lay out the tag,
 * id and key or signature bytes, base64-encoded under comment lines. `sign` makes two signatures:
 * one over the data, or over its hash when prehashed, and a global one over that signature
 * followed by the trusted comment.
 */
#include "updates/test_signer.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

namespace kivo::testing {
namespace {

// Views raw bytes as text so they can be appended to a string unchanged.
std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

std::string key_id_hex(const std::array<std::uint8_t, 8>& key_id) {
  // minisign prints the id as a little-endian 64-bit number
  std::string hex;
  char digits[3];
  // `i-- > 0` counts an unsigned index down from the last byte to the first without wrapping;
  // bytes 01 02 … 08 print as "0807060504030201".
  for (std::size_t i = key_id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", key_id[i]);
    hex += digits;
  }
  return hex;
}

}  // namespace

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating zero, which is cut off below.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

TestSigner::TestSigner() {
  // libsodium must start before its key and random-number calls can be used.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  // The key id is random and has no link to the key.
  randombytes_buf(key_id_.data(), key_id_.size());
}

// Gets its own fresh key pair and takes only the id, so a check passes the key-id step and fails
// on the signature.
TestSigner TestSigner::with_key_id_of(const TestSigner& other) {
  TestSigner signer;
  signer.key_id_ = other.key_id_;
  return signer;
}

std::string TestSigner::public_key_file() const {
  // The key line holds "Ed", the 8-byte id and the 32-byte public key: 42 bytes before base64.
  std::string key = "Ed";
  key += as_text(key_id_.data(), key_id_.size());
  key += as_text(public_key_.data(), public_key_.size());
  return "untrusted comment: minisign public key " + key_id_hex(key_id_) + "\n" + base64(key) + "\n";
}

std::string TestSigner::pubkey_base64() const { return base64(public_key_file()); }

std::string TestSigner::sign(std::string_view data, std::string_view trusted_comment, bool prehashed) const {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  // The prehashed form signs the 64-byte generic hash of the data instead of the data itself.
  if (prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, message, message_size, secret_key_.data());

  // The global signature covers the data signature followed by the trusted comment, so changing
  // the comment after signing breaks it.
  std::string signed_part(as_text(signature.data(), signature.size()));
  signed_part += trusted_comment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_part.data()),
                       signed_part.size(), secret_key_.data());

  // "ED" tags the prehashed form, "Ed" the legacy one.
  std::string line = prehashed ? "ED" : "Ed";
  line += as_text(key_id_.data(), key_id_.size());
  line += as_text(signature.data(), signature.size());
  // Four lines: the untrusted comment, the signature line, the trusted comment and the global
  // signature.
  return "untrusted comment: signature from minisign secret key\n" + base64(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64(as_text(global.data(), global.size())) + "\n";
}

std::string TestSigner::sign_base64(std::string_view data, std::string_view trusted_comment,
                                    bool prehashed) const {
  return base64(sign(data, trusted_comment, prehashed));
}

}  // namespace kivo::testing
