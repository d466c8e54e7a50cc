/*
 * Tests the UTF-8 helpers: replacement of invalid bytes, prefixes cut by character count or byte
 * limit, ASCII-only case folding and comparison, and three trims that differ in which characters
 * count as blank.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace kivo::text {
namespace {

TEST(Text, EachMaximalInvalidSubsequenceIsOneReplacement) {
  const struct {
    std::string bytes;
    std::string replaced;
  } cases[] = {
      {"a\xc3\xa9z", "a\xc3\xa9z"},
      {"\xc3"
       "A",
       "\xef\xbf\xbd"
       "A"},                                                     // a lead byte without its continuation
      {"\xe2\x82", "\xef\xbf\xbd"},                              // a torn three-byte sequence
      {"\xe0\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
      {"\x80", "\xef\xbf\xbd"},
  };
  // Lead bytes 0xE0, 0xED and 0xF4 restrict their second byte, so in the overlong, surrogate and
  // past-range cases each byte is its own invalid run with its own replacement, while a torn but
  // well-begun sequence gets only one.
  for (const auto& c : cases) {
    EXPECT_EQ(replace_invalid_utf8(c.bytes), c.replaced) << c.bytes;
    // A case whose replacement equals its input is exactly one the validity check must accept.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.replaced) << c.bytes;
  }
}

TEST(Text, CharacterPrefixesNeverEndInsideACharacter) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  EXPECT_EQ(first_characters(text, 0), "");
  // first_characters counts characters, not bytes: 2 takes a and both bytes of é.
  EXPECT_EQ(first_characters(text, 2), "a\xc3\xa9");
  EXPECT_EQ(first_characters(text, 9), text);
  EXPECT_EQ(first_characters("\xc3"
                             "AB",
                             2),
            "\xc3"
            "A");  // the torn sequence counts as one
  EXPECT_EQ(whole_characters_within(text, 2), "a");
  // whole_characters_within counts bytes and drops a character that would not fit whole: a and é
  // take 3 of the 5 bytes, and € needs 3 more, so it stops there.
  EXPECT_EQ(whole_characters_within(text, 5), "a\xc3\xa9");
  EXPECT_EQ(whole_characters_within(text, 6), "a\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(whole_characters_within(text, 100), text);
}

TEST(Text, AsciiCaseLeavesOtherBytesAlone) {
  // Only A to Z change; @, [, ` and { sit next to the letter ranges and stay, as do the multi-byte
  // bytes.
  EXPECT_EQ(ascii_lowercase("Content-TYPE \xc3\x89Z@[`{"), "content-type \xc3\x89z@[`{");
  EXPECT_TRUE(equals_ignoring_ascii_case("XTerm", "xterm"));
  // These differ only in non-ASCII case, which the comparison does not fold.
  EXPECT_FALSE(equals_ignoring_ascii_case("\xc3\x89", "\xc3\xa9"));
  EXPECT_FALSE(equals_ignoring_ascii_case("xterm", "xterm "));
}

TEST(Text, TheThreeTrimsDifferInWhatIsBlank) {
  const std::string text = "\n\t value \xe2\x80\x83\r\n";  // ends in an em space and a line break
  EXPECT_EQ(trim_spaces_and_tabs(" \t v a \t "), "v a");
  // The text begins with a line break, which this trim does not treat as blank, so nothing is
  // removed.
  EXPECT_EQ(trim_spaces_and_tabs(text), text);
  EXPECT_EQ(trim_ascii_white_space(text), "value \xe2\x80\x83");
  EXPECT_EQ(trim_unicode_white_space(text), "value");
  // Trimming stops at an invalid byte, which is kept rather than treated as blank.
  EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x83\xff"), "\xff");
  for (const auto trim : {trim_spaces_and_tabs, trim_ascii_white_space, trim_unicode_white_space}) {
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim(" \t "), "");
  }
}

}  // namespace
}  // namespace kivo::text
