/*
 * Sends named events with no payload to the main window after checking the name. Each UTF-8 code
 * point must be alphabetic, a number of one of three Unicode kinds, or one of - / : _. Malformed
 * UTF-8 or any other character returns an error, and nothing is sent.
 */
#include "core/events.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

#include "core/app.h"
#include "core/windows.h"

namespace kivo {
namespace {

bool allowed_event_char(UChar32 c) {
  if (c == '-' || c == '/' || c == ':' || c == '_') return true;
  const auto category = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
         category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// An empty name passes the check.
bool valid_event_name(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // U8_NEXT sets c negative on an ill-formed sequence, which rejects the whole name.
    if (c < 0 || !allowed_event_char(c)) return false;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> emit_to_main(App& app, const std::string& event) {
  if (!valid_event_name(event)) {
    return std::unexpected("invalid event name `" + event +
                           "`: only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
  }
  return app.host().emit(event, nullptr, kMainWindow);
}

}  // namespace kivo
