/*
 * Decides whether a document's file name is acceptable. It checks the length in bytes, rejects a
 * leading dot and any "..", requires an extension from the fixed list, compared
 * case-insensitively, and finally decodes the UTF-8 so that each code point can be checked against
 * the allowed set.
 */
#include "service/documents.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>

#include "core/text.h"

namespace kivo::documents {
namespace {

// Counted in bytes, not characters: forty three-byte characters already reach the limit.
constexpr std::size_t kMaxFileNameBytes = 120;
constexpr std::array<std::string_view, 19> kExtensions = {
    "pdf", "png",  "jpg", "jpeg", "gif", "webp", "txt", "md",  "csv", "rtf",
    "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp"};

// Alphabetic, not the letter categories: the vowel signs of Indic and Thai scripts are marks.
bool allowed_code_point(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  // Numbers of every kind are allowed along with the alphabetic code points; among other
  // characters, only the six listed ASCII ones pass.
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' || c == '_';
  }
}

// False for invalid UTF-8 too.
bool only_allowed_characters(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t index = 0; index < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, index, length, c);
    // U8_NEXT sets c to a negative value on an ill-formed sequence, so invalid UTF-8 fails here.
    if (c < 0 || !allowed_code_point(c)) return false;
  }
  return true;
}

bool known_extension(std::string_view name) {
  // Only the text after the last dot counts: "scan.tar.PDF" gives "pdf" and passes, while "notes."
  // gives an empty extension that is not in the list.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = text::ascii_lowercase(name.substr(dot + 1));
  return std::ranges::find(kExtensions, extension) != kExtensions.end();
}

}  // namespace

bool valid_document_file_name(std::string_view name) {
  // The ".." check looks at the whole name, so "a..pdf" fails as well, not just path-like names.
  return name.size() <= kMaxFileNameBytes && !name.starts_with('.') && !name.contains("..") &&
         known_extension(name) && only_allowed_characters(name);
}

}  // namespace kivo::documents
