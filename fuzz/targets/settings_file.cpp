// settings.json as setup reads it: whatever parses writes out and reads back as the same settings.
#include "core/settings.h"
#include "core/text.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  if (!kivo::text::is_valid_utf8(input)) return 0;
  const auto parsed = kivo::settings::parse_device_settings(std::string(input));
  if (!parsed) return 0;
  const auto written = kivo::settings::serialize_device_settings(*parsed);
  const auto again = kivo::settings::parse_device_settings(written);
  kivo::fuzz::check(again.has_value(), "the written settings read back", input);
  kivo::fuzz::check(kivo::settings::serialize_device_settings(*again) == written,
                    "a second round trip is stable", input);
  return 0;
}
