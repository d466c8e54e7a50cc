/*
 * Parses strict semantic-version strings and orders them. parse_semver removes build metadata at
 * the first "+", then the pre-release part at the first "-", and then requires exactly three
 * numeric core fields; split, identifiers and numeric do the checking. precedence orders versions
 * by their core numbers and then by their pre-release identifiers through compare_identifier.
 * identical also requires equal identifier lists and equal build metadata.
 */
#include "updates/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kivo::updates {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier_chars(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> numeric(std::string_view text) {
  // Leading zeros are refused ("01"), and from_chars fails on any value above 2^64-1, such as
  // "18446744073709551616", so an overflow also gives none.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Always yields at least one part: "" gives [""] and "1..2" gives ["1","","2"], so the callers can
// reject empty pieces.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::optional<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> result;
  for (const auto part : split(text, '.')) {
    if (!valid_identifier_chars(part)) return std::nullopt;
    // Only pre-release numbers are held to the no-leading-zeros rule; build metadata such as "001"
    // is kept.
    if (pre_release && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    result.emplace_back(part);
  }
  return result;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
    return a <=> b;
  }
  // A numeric identifier ranks below any identifier that has a letter or a hyphen; two such
  // identifiers compare by ASCII byte, so "Z" ranks below "a".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // Build metadata is cut first because it may itself contain "-": in "1.0.0-rc.1+build-5" the
  // build is "build-5" and the pre-release is "rc.1".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen splits, so "1.0.0-x-y" has the single pre-release identifier "x-y".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numeric(core[0]);
  const auto minor = numeric(core[1]);
  const auto patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
  if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0)
    return order;
  // A version without pre-release identifiers ranks above one with them.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return std::strong_ordering::equal;
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // When the shared leading identifiers are equal, the longer list ranks higher: 1.0.0-alpha ranks
  // below 1.0.0-alpha.1.
  const auto common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i)
    if (const auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  return a.pre_release.size() <=> b.pre_release.size();
}

bool identical(const SemVer& a, const SemVer& b) {
  return precedence(a, b) == 0 && a.pre_release == b.pre_release && a.build == b.build;
}

}  // namespace kivo::updates
