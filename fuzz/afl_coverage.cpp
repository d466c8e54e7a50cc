// Edge coverage for AFL++ from GCC's own instrumentation: -fsanitize-coverage=trace-pc calls this
// at the start of every basic block, and each pair of successive blocks counts in AFL++'s map, as
// its compiler plugins count edges. Debian 12's AFL++ GCC plugin refuses its own GCC (a build
// version check), so this, AFL++'s runtime and its driver (persistent mode, inputs in shared
// memory) take its place. This file itself is built without the instrumentation.
#include <cstdint>

extern "C" unsigned char* __afl_area_ptr;

namespace {

// AFL++'s default map size; both the runtime's start-up map and afl-fuzz's are at least this big.
constexpr std::uintptr_t kMapMask = (1u << 16) - 1;
thread_local std::uintptr_t previous_block = 0;

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  const auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  // Block addresses are aligned and close together: mix them so every bit of the index varies.
  const std::uintptr_t block = ((address ^ (address >> 15)) * 0x9E3779B97F4A7C15ull) >> 48;
  ++__afl_area_ptr[(block ^ previous_block) & kMapMask];
  previous_block = block >> 1;
}
