/*
 * Tests page_console_message, which makes one `page: ` line from page text. Every listed secret is
 * replaced by [hidden], each line break or control character becomes a space, and long text is cut
 * with an ellipsis.
 */
#include "app/page_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

TEST(PageConsoleMessage, OneMarkedLineWithoutSecrets) {
  // The cases show the empty entry masks nothing, while the two-letter entry is masked even inside
  // a word such as xaby.
  const std::vector<std::string> secrets = {"tok-123", "", "ab"};
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"plain", "snapshot for c1 rejected: Snapshot content is corrupted",
       "page: snapshot for c1 rejected: Snapshot content is corrupted"},
      {"each secret everywhere", "Bearer tok-123 then tok-123, ab and xaby",
       "page: Bearer [hidden] then [hidden], [hidden] and x[hidden]y"},
      {"a secret split by a line break is no secret", "tok-\n123", "page: tok- 123"},
      {"line breaks and controls", "one\ntwo\r\n\tthree\x7f", "page: one two   three "},
      {"empty", "", "page: "},
  };
  for (const auto& c : cases) EXPECT_EQ(page_console_message(c.text, secrets), c.message) << c.name;
}

TEST(PageConsoleMessage, LongTextIsCutOnACharacterBoundaryAfterMasking) {
  // A secret across the cut is masked whole, never left half visible.
  const std::string secret = "s3cr3t-s3cr3t";
  // 995 x plus the 13-character secret put the cut inside the mask: 995 x and `[hidd` make 1000
  // bytes, then the ellipsis follows.
  const std::string text = std::string(995, 'x') + secret + std::string(2000, 'y');
  const auto message = page_console_message(text, std::vector<std::string>{secret});
  EXPECT_EQ(message.find("s3cr"), std::string::npos);
  EXPECT_EQ(message, "page: " + std::string(995, 'x') + "[hidd…");

  std::string accents;
  // 600 é are 1200 bytes but only 600 characters, yet the text is still cut, so the limit counts
  // bytes. The 6-byte prefix, 1000 body bytes and the 3-byte ellipsis bound the size.
  for (int i = 0; i < 600; ++i) accents += "é";
  const auto cut = page_console_message(accents, {});
  EXPECT_LE(cut.size(), 6 + 1000 + 3);
  EXPECT_TRUE(cut.ends_with("éé…")) << cut.substr(cut.size() - 10);
}

}  // namespace
}  // namespace kivo
