#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/host.h"

namespace kivo::platform {
namespace {

// What the bridge decodes once the escapes are mended: JavaScript writes the half of a pair that a
// cut left behind as an escape, which a strict parser refuses.
TEST(LoneSurrogateEscapes, DecodeToTheReplacementCharacter) {
  struct Case {
    const char* name;
    std::string json;
    std::string decoded;  // the string value, UTF-8
  };
  const std::vector<Case> cases = {
      {"a lone high surrogate", R"("a\ud83d")", "a\uFFFD"},
      {"a lone low surrogate", R"("\ude00b")", "\uFFFDb"},
      {"capital hex digits", R"("\uD83D.")", "\uFFFD."},
      {"a pair is kept", R"("\ud83d\ude00")", "😀"},
      {"two highs, then a low", R"("\ud83d\ud83d\ude00")", "\uFFFD😀"},
      {"a low before a high", R"("\ude00\ud83d")", "\uFFFD\uFFFD"},
      {"a high before another escape", R"("\ud83d\n")", "\uFFFD\n"},
      {"an escaped backslash is no escape", R"("\\ud83d")", "\\ud83d"},
      {"an escaped backslash before a lone high", R"("\\\ud83d")", "\\\uFFFD"},
      {"other code points pass", R"("\u00e9\uffff")", "é\uFFFF"},
  };
  for (const auto& c : cases) {
    const auto parsed = nlohmann::json::parse(mend_lone_surrogate_escapes(c.json), nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << c.name;
    EXPECT_EQ(parsed.get<std::string>(), c.decoded) << c.name;
  }
}

TEST(LoneSurrogateEscapes, TextWithoutThemIsUnchanged) {
  const std::vector<std::string> texts = {R"({"id":1,"cmd":"x","args":{"t":"\"\\\/\b\f\n\r\t\u0041"}})",
                                          "\"caf\xc3\xa9\"", "\"ends with \\", ""};
  for (const auto& json : texts) EXPECT_EQ(mend_lone_surrogate_escapes(json), json) << json;
}

}  // namespace
}  // namespace kivo::platform
