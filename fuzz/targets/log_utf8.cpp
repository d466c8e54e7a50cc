// The log's UTF-8 repair, compared with ICU's conversion that replaces each maximal invalid
// subpart with U+FFFD.
#include <unicode/ustring.h>

#include <vector>

#include "core/text.h"
#include "fuzz.h"

namespace {

std::string repaired_by_icu(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // Each UTF-8 byte yields at most one UTF-16 unit, an invalid byte's U+FFFD included, so size + 1
  // units always fit.
  std::vector<UChar> utf16(bytes.size() + 1);
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &units, bytes.data(),
                       static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
  // A failed reference conversion stops the process without a property message.
  if (U_FAILURE(status)) std::abort();
  // A UTF-16 unit encodes to at most three UTF-8 bytes, and a surrogate pair's two units to four,
  // so units * 3 + 1 bytes suffice.
  std::string utf8(static_cast<std::size_t>(units) * 3 + 1, '\0');
  int32_t length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, utf16.data(), units, &status);
  if (U_FAILURE(status)) std::abort();
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  const auto repaired = kivo::text::replace_invalid_utf8(input);
  kivo::fuzz::check(kivo::text::is_valid_utf8(repaired), "the repair is valid UTF-8", input);
  kivo::fuzz::check(repaired == repaired_by_icu(input), "the repair matches ICU's", input);
  // Checks both directions: valid input comes back unchanged, and invalid input comes back
  // different.
  kivo::fuzz::check(kivo::text::is_valid_utf8(input) == (repaired == input), "only invalid text changes",
                    input);
  return 0;
}
