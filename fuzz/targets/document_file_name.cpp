// The document file-name rule, compared with the rule stated over ICU's character properties.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "fuzz.h"
#include "service/documents.h"

namespace {

// The known extensions in lower case; by_the_rule lowers the name's ASCII letters before looking
// the extension up, so "Report.PDF" matches "pdf".
constexpr std::array<std::string_view, 19> kExtensions = {
    "pdf", "png",  "jpg", "jpeg", "gif", "webp", "txt", "md",  "csv", "rtf",
    "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp"};

// A code point counts when ICU marks it Alphabetic or its general category is a decimal, letter or
// other number.
bool letter_or_digit(UChar32 c) {
  const auto category = u_charType(c);
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || category == U_DECIMAL_DIGIT_NUMBER ||
         category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool by_the_rule(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    // U8_NEXT moves at past one code point and sets c negative on an ill-formed sequence, which
    // refuses the whole name.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
    // The c < 0x80 test keeps a non-ASCII code point from being cut down to a char that equals one
    // of the six allowed punctuation marks.
    const bool punctuation =
        c < 0x80 && std::string_view(" ()-._").find(static_cast<char>(c)) != std::string_view::npos;
    if (!punctuation && !letter_or_digit(c)) return false;
  }
  // The extension is what follows the last dot: "a.b.txt" gives "txt", and a name ending in a dot
  // gives an empty extension, which is not listed.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const bool known = std::ranges::find(kExtensions, extension) != kExtensions.end();
  // The 120 limit counts bytes, not code points.
  return known && !name.starts_with('.') && name.find("..") == std::string_view::npos && name.size() <= 120;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kivo::fuzz::text_of(data, size);
  kivo::fuzz::check(kivo::documents::valid_document_file_name(input) == by_the_rule(input),
                    "the file-name rule agrees with its statement over ICU properties", input);
  return 0;
}
