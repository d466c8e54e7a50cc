// How a text goes into the target: typed or pasted, and when a terminal must not get it at all.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/settings.h"

namespace kivo::launcher {

enum class DeliveryMethod : std::uint8_t { Type = 0, Paste = 1 };

const char* delivery_method_name(DeliveryMethod method);

// Below U+0020 or U+007F to U+009F: tab and line breaks count, U+00A0 does not.
bool has_control_character(std::string_view text);
// Unicode scalar values; an invalid byte counts as one.
std::size_t character_count(std::string_view text);

struct RefusedForTerminal {};

// In a terminal every line break acts as Enter, so text with control characters is refused there
// whatever the method; "auto" pastes long or multi-line text elsewhere and types the rest.
std::expected<DeliveryMethod, RefusedForTerminal> choose_delivery(bool terminal,
                                                                  settings::InsertMethod method,
                                                                  std::string_view text);

}  // namespace kivo::launcher
