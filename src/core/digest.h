// Digests and their hexadecimal text, as the service and the stored files write them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kivo::digest {

// Two lower-case hexadecimal characters a byte.
std::string hex(std::span<const unsigned char> bytes);
// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// The same digest over bytes that arrive piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);
  // The digest of everything added, as sha256_hex writes it; nothing may be added after.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace kivo::digest
