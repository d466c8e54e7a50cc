/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and writes them as lower-case
 * hexadecimal. The constructor creates and initialises the context, add feeds bytes into it, and
 * finish_hex finalises and converts. Any OpenSSL failure is fatal. sha256_hex is the one-shot form
 * of the same steps.
 */
#include "core/digest.h"

#include <openssl/evp.h>

#include <array>

#include "core/fatal.h"

namespace kivo::digest {

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // The high nibble comes first, so the byte 0x3a becomes "3a".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes);
  return digest.finish_hex();
}

struct Sha256::Context {
  EVP_MD_CTX* evp = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(evp); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // A failed allocation leaves evp null; that case is fatal here, before any update is attempted.
  if (!context_->evp || EVP_DigestInit_ex(context_->evp, EVP_sha256(), nullptr) != 1) {
    fatal("the SHA-256 digest could not be computed");
  }
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->evp, bytes.data(), bytes.size()) != 1) {
    fatal("the SHA-256 digest could not be computed");
  }
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->evp, digest.data(), &length) != 1) {
    fatal("the SHA-256 digest could not be computed");
  }
  // Only the first length bytes were written. For SHA-256 that is 32 bytes, giving 64 characters.
  return hex(std::span(digest).first(length));
}

}  // namespace kivo::digest
