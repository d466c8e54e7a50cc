/*
 * Checks check_link against a JSON list of cases shared with the page's own link check, plus
 * byte-level inputs that the list cannot hold. Each case gives the text and either the target it
 * opens or the refusal message.
 */
#include "core/links.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace kivo::links {
namespace {

// The page's isAllowedLink is held to the same list (ui/src/app/catalog/links.test.ts).
TEST(CheckLink, AgreesWithThePageOnTheSharedLinks) {
  std::ifstream file(KIVO_TEST_DATA_DIR "/links.json");
  ASSERT_TRUE(file) << "the shared link list is missing";
  const auto cases = nlohmann::json::parse(file).at("cases");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto text = c.at("text").get<std::string>();
    const auto checked = check_link(text);
    // Folding the opened target and the error into one prefixed string lets a single comparison
    // catch a wrong kind of result as well as a wrong message.
    const std::string outcome = checked ? "opens " + *checked : "refused: " + checked.error();
    const std::string expected = c.contains("opens") ? "opens " + c.at("opens").get<std::string>()
                                                     : "refused: " + c.at("refused").get<std::string>();
    EXPECT_EQ(outcome, expected) << text;
  }
}

TEST(CheckLink, TextThatIsNotUtf8IsNoLink) {
  EXPECT_EQ(check_link("https://example.com/\xff").error(), "That link is not valid.");
  // The explicit length of 21 keeps the embedded NUL byte, which a plain C string literal would
  // cut off at.
  EXPECT_EQ(check_link(std::string("https://exa\0mple.com/", 21)).error(), "That link is not valid.");
}

}  // namespace
}  // namespace kivo::links
