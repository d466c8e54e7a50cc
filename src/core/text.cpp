#include "core/text.h"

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
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return 0;
    const std::uint8_t next = byte(i);
    const std::uint8_t min = i == 1 ? low : 0x80;
    const std::uint8_t max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    consumed = i + 1;
  }
  return length;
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

std::expected<nlohmann::json, std::string> parse_record_json(std::string_view text,
                                                             std::span<const std::string_view> fields) {
  // nlohmann skips a byte-order mark and keeps the last of repeated keys; stored records allow neither.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("expected value at line 1 column 1");
  std::set<std::string, std::less<>> seen;
  std::optional<std::string> duplicate;
  const auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && !duplicate) {
      const auto& key = parsed.get_ref<const std::string&>();
      const bool is_field = std::ranges::find(fields, std::string_view(key)) != fields.end();
      if (is_field && !seen.insert(key).second) duplicate = key;
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text, watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected("the text is not valid JSON");
  if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
  return value;
}

}  // namespace kivo::text
