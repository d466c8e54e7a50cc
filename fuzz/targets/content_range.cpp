// The Content-Range and ETag readers of the ranged download. The first input byte picks the header;
// Content-Range is compared with the rule stated as a regular expression over 64-bit numbers.
#include <limits>
#include <regex>

#include "core/digest.h"
#include "fuzz.h"
#include "service/download.h"

namespace {

// A decimal number that fits in 64 bits, or none.
std::optional<std::uint64_t> fits(const std::string& digits) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<kivo::documents::ContentRange> by_the_rule(const std::string& value) {
  static const std::regex rule("bytes ([0-9]+)-([0-9]+)/([0-9]+)");
  std::smatch match;
  if (!std::regex_match(value, match, rule)) return std::nullopt;
  const auto start = fits(match[1]), end = fits(match[2]), total = fits(match[3]);
  if (!start || !end || !total) return std::nullopt;
  return kivo::documents::ContentRange{*start, *end, *total};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 512) return 0;
  const auto input = kivo::fuzz::text_of(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    const auto parsed = kivo::documents::parse_content_range(input);
    const auto expected = by_the_rule(std::string(input));
    kivo::fuzz::check(parsed.has_value() == expected.has_value(), "Content-Range accepted as the rule says",
                      input);
    if (parsed) {
      kivo::fuzz::check(parsed->start == expected->start && parsed->end == expected->end &&
                            parsed->total == expected->total,
                        "Content-Range numbers as the rule reads them", input);
    }
    return 0;
  }
  // An ETag that is the digest itself, quoted or weak, never contradicts it.
  const std::string digest = kivo::digest::sha256_hex(input);
  for (const std::string& etag : {digest, "\"" + digest + "\"", "W/\"" + digest + "\""}) {
    kivo::fuzz::check(!kivo::documents::etag_contradicts(etag, digest), "the digest's own ETag agrees",
                      input);
  }
  (void)kivo::documents::etag_contradicts(input, digest);
  return 0;
}
