/*
 * Validates, repairs and cuts UTF-8 text, and trims and compares strings. A single decoder,
 * valid_sequence_length, checks each sequence against the well-formed byte ranges and reports
 * either a whole valid sequence or the length of the maximal invalid subpart, so validation,
 * replacement and both cutting functions agree on where every character starts and ends. Unicode
 * white space is read with ICU's stepping macros and property lookup. parse_record_json runs
 * nlohmann's parser with a callback that records the first repeated top-level field.
 */
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace kivo::text {
namespace {

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is not one; `consumed`
// then gives the length of the maximal invalid subpart to replace.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t& consumed) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // `low` and `high` narrow only the second byte: E0 needs A0..BF (no overlong forms), ED stops at
  // 9F (no surrogates), F0 needs 90 (no overlong forms) and F4 stops at 8F (nothing above
  // U+10FFFF).
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5..FF cannot start a sequence; `consumed` stays 1, so each
    // one is replaced on its own.
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut off by the end of the text is invalid; `consumed` covers the continuation
    // bytes accepted so far, so a trailing E2 82 becomes one U+FFFD.
    if (i >= bytes.size()) return 0;
    const std::uint8_t next = byte(i);
    const std::uint8_t min = i == 1 ? low : 0x80;
    const std::uint8_t max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    // Example: E2 82 41 accepts 82 (consumed 2), then rejects 41, so E2 82 becomes one replacement
    // and the 41 is read as "A".
    consumed = i + 1;
  }
  return length;
}

// The length of the character at the start of `bytes`, a maximal invalid subsequence being one.
std::size_t character_length(std::string_view bytes) {
  std::size_t consumed = 0;
  const std::size_t length = valid_sequence_length(bytes, consumed);
  // An invalid run yields `consumed`, which is at least 1, so callers stepping by this result
  // always move forward.
  return length == 0 ? consumed : length;
}

// Reads one code point forwards from `offset`, or the code point ending at `offset` when
// `backwards`, and leaves its other boundary in `next`; an ill-formed sequence decodes to a
// negative value, which is never white space.
bool is_unicode_space_at(std::string_view text, std::int32_t offset, std::int32_t& next, bool backwards) {
  UChar32 c = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  next = offset;
  if (backwards) {
    U8_PREV(bytes, 0, next, c);
  } else {
    U8_NEXT(bytes, next, length, c);
  }
  return c >= 0 && u_isUWhiteSpace(c);
}

std::string_view trim_any_of(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  // Text made only of blanks yields an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence_length(bytes, consumed);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t consumed = 0;
    const std::size_t length = valid_sequence_length(bytes, consumed);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(consumed);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  // Stops after `count` characters or at the end of the text, whichever comes first; a count of 0
  // gives an empty view.
  for (; end < text.size() && count > 0; --count) end += character_length(text.substr(end));
  return text.substr(0, end);
}

std::string_view whole_characters_within(std::string_view text, std::size_t bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + character_length(text.substr(end));
    // Example: "aé" (61 C3 A9) with 2 bytes stops before the two-byte é, because it would end at
    // byte 3, and returns "a".
    if (next > bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(), ascii_lower);
  return lowered;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim_spaces_and_tabs(std::string_view text) { return trim_any_of(text, " \t"); }

std::string_view trim_ascii_white_space(std::string_view text) { return trim_any_of(text, " \t\n\r\f\v"); }

std::string_view trim_unicode_white_space(std::string_view text) {
  std::int32_t start = 0, next = 0;
  while (start < static_cast<std::int32_t>(text.size()) && is_unicode_space_at(text, start, next, false)) {
    start = next;
  }
  auto end = static_cast<std::int32_t>(text.size());
  while (end > start && is_unicode_space_at(text, end, next, true)) end = next;
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::expected<nlohmann::json, std::string> parse_record_json(std::string_view text,
                                                             std::span<const std::string_view> fields) {
  // nlohmann skips a byte-order mark and keeps the last of repeated keys; stored records allow neither.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
  // The transparent comparator lets keys be looked up without building a string.
  std::set<std::string, std::less<>> seen;
  std::optional<std::string> duplicate;
  const auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Keys of a top-level object arrive at depth 1. Only the first repeat is kept, and only keys
    // listed in `fields` are tracked.
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && !duplicate) {
      const auto& key = parsed.get_ref<const std::string&>();
      const bool is_field = std::ranges::find(fields, std::string_view(key)) != fields.end();
      if (is_field && !seen.insert(key).second) duplicate = key;
    }
    // Returning true keeps every element, so the callback only watches and never prunes the parsed
    // value.
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value and not a throw.
  nlohmann::json value = nlohmann::json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected("the text is not valid JSON");
  // A syntax error is reported ahead of a repeated field, because the duplicate is checked only
  // after the parse succeeds.
  if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
  return value;
}

}  // namespace kivo::text
