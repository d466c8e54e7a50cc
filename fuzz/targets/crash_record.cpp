// crash.json as the next start reads it: a record that reads writes out and reads back the same.
#include "fuzz.h"
#include "service/error_reports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  const auto parsed = kivo::reports::parse_crash_record(input);
  if (!parsed) return 0;
  const auto written = kivo::reports::serialize_crash_record(*parsed);
  const auto again = kivo::reports::parse_crash_record(written);
  kivo::fuzz::check(again.has_value(), "the written record reads back", input);
  kivo::fuzz::check(kivo::reports::serialize_crash_record(*again) == written, "the round trip is stable",
                    input);
  return 0;
}
