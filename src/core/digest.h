// Digests and their hexadecimal text, as the service and the stored files write them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kivo::digest {

// Two lower-case hexadecimal characters a byte.
std::string hex(std::span<const unsigned char> bytes);
// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace kivo::digest
