// Semantic versions (SemVer 2.0.0): strict parsing and precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::updates {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;
};

// None for anything that is not exactly MAJOR.MINOR.PATCH[-PRE][+BUILD] (no leading zeros in
// numbers, no empty identifiers).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: build metadata does not count.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);
// Every part equal, build metadata included.
bool identical(const SemVer& a, const SemVer& b);

}  // namespace kivo::updates
