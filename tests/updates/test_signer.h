// A minisign signer for the tests: a key pair made at test start, public-key and signature files
// written as minisign writes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::testing {

class TestSigner {
 public:
  TestSigner();  // a fresh key pair with a random key id
  // A signer that claims `other`'s key id with a key of its own.
  static TestSigner with_key_id_of(const TestSigner& other);

  // "untrusted comment: ...\n<key line>\n"
  std::string public_key_file() const;
  // The configuration's form: base64 of the public-key file.
  std::string pubkey_base64() const;

  std::string sign(std::string_view data, std::string_view trusted_comment, bool prehashed = true) const;
  // The signature file as the manifest carries it: base64 of the whole file.
  std::string sign_base64(std::string_view data, std::string_view trusted_comment,
                          bool prehashed = true) const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

std::string base64(std::string_view bytes);

}  // namespace kivo::testing
