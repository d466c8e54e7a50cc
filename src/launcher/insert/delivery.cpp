/*
 * Decides whether text is typed or pasted. The text is walked one UTF-8 scalar at a time with
 * ICU's U8_NEXT. An invalid sequence comes out negative, counts as one character and never as a
 * control character.
 */
#include "launcher/insert/delivery.h"

#include <unicode/utf8.h>

namespace kivo::launcher {
namespace {

// In auto mode, text of up to 300 scalars is typed and 301 or more is pasted.
constexpr std::size_t kLongestTypedText = 300;

// Calls `visit` with each scalar value (negative for an invalid sequence) until it returns true.
template <class Visit>
bool any_scalar(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    // Moves `offset` past one sequence, or past the invalid bytes with `c` negative, so the loop
    // always ends.
    U8_NEXT(bytes, offset, length, c);
    if (visit(c)) return true;
  }
  return false;
}

}  // namespace

const char* delivery_method_name(DeliveryMethod method) {
  return method == DeliveryMethod::Paste ? "paste" : "type";
}

bool has_control_character(std::string_view text) {
  // `c >= 0` leaves invalid sequences out of the test.
  return any_scalar(text, [](UChar32 c) { return c >= 0 && (c < 0x20 || (c >= 0x7F && c <= 0x9F)); });
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  // The comma expression counts and then returns false, so the walk never stops early.
  any_scalar(text, [&](UChar32) { return ++count, false; });
  return count;
}

std::expected<DeliveryMethod, RefusedForTerminal> choose_delivery(bool terminal,
                                                                  settings::InsertMethod method,
                                                                  std::string_view text) {
  using settings::InsertMethod;
  const bool control = has_control_character(text);
  // The refusal comes before the method is looked at, so even an explicit Paste setting cannot
  // send control characters to a terminal.
  if (terminal && control) return std::unexpected(RefusedForTerminal{});
  if (method == InsertMethod::Paste) return DeliveryMethod::Paste;
  // In auto mode a terminal is always typed into; an explicit Paste setting was already answered
  // above.
  if (method == InsertMethod::Type || terminal) return DeliveryMethod::Type;
  // Elsewhere, for example, "a\nb" is pasted because of the line break, and 200 plain letters are
  // typed.
  return control || character_count(text) > kLongestTypedText ? DeliveryMethod::Paste : DeliveryMethod::Type;
}

}  // namespace kivo::launcher
