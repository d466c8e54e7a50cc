// Shared by the fuzz targets: each defines LLVMFuzzerTestOneInput, run by the fuzzing engine or by
// the replay driver over a corpus. A broken property stops the process with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kivo::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void broken(std::string_view what, std::string_view input) {
  std::fprintf(stderr, "property broken: %.*s\ninput: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(input.size()), input.data());
  std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view input) {
  if (!holds) broken(what, input);
}

}  // namespace kivo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
