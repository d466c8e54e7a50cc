// The credential store's secret text: a record that reads writes out as the canonical form.
#include "fuzz.h"
#include "service/credentials.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  const auto parsed = kivo::credentials::parse_credentials(std::string(input));
  if (!parsed) return 0;
  const auto written = kivo::credentials::serialize_credentials(*parsed);
  const auto again = kivo::credentials::parse_credentials(written);
  kivo::fuzz::check(again.has_value(), "the written record reads back", input);
  kivo::fuzz::check(kivo::credentials::serialize_credentials(*again) == written, "the round trip is stable",
                    input);
  return 0;
}
