// Small text helpers shared by the logger, the file readers and the record readers.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace kivo::text {

bool is_valid_utf8(std::string_view bytes);
// Every maximal invalid subsequence becomes U+FFFD, so the result is always valid UTF-8.
std::string replace_invalid_utf8(std::string_view bytes);
// The first `count` characters; a maximal invalid subsequence counts as one.
std::string_view first_characters(std::string_view text, std::size_t count);
// The longest start of at most `bytes` bytes that does not end inside a character.
std::string_view whole_characters_within(std::string_view text, std::size_t bytes);

// ASCII letters only: every other byte, those of UTF-8 sequences included, stays as it is.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Without the spaces and tabs at either end (the optional white space around an HTTP header value).
std::string_view trim_spaces_and_tabs(std::string_view text);
// Without the ASCII white space (space, \t, \n, \v, \f, \r) at either end.
std::string_view trim_ascii_white_space(std::string_view text);
// Without the Unicode white space at either end; an invalid sequence is not white space.
std::string_view trim_unicode_white_space(std::string_view text);

// How a JSON value is named in a reader's type error, e.g. "integer `5`" or "string \"x\"".
template <class Json>
std::string json_kind(const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

template <class Json>
std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + json_kind(value) + ", expected " + std::string(expected);
}

// Parses the text of a stored record strictly: no byte-order mark, nothing but white space around
// the value, and none of `fields` twice among the keys of a top-level object (other keys may repeat).
std::expected<nlohmann::json, std::string> parse_record_json(std::string_view text,
                                                             std::span<const std::string_view> fields);

}  // namespace kivo::text
