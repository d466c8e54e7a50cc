// The benchmarks' payloads: bytes that no transfer can compress, the same on every run.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace kivo::bench {

inline std::string random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (std::size_t index = 0; index + 8 <= bytes.size(); index += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes.data() + index, &state, 8);
  }
  return bytes;
}

}  // namespace kivo::bench
