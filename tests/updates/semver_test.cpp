/*
 * Tests strict semantic-version parsing and the two comparisons built on it: `precedence`, which
 * ignores build metadata, and `identical`, which compares it too. The `parsed` helper turns a
 * parse failure into a test failure and still returns a value, so each test can go on.
 */
#include "updates/semver.h"

#include <gtest/gtest.h>

namespace kivo::updates {
namespace {

// Returns a default `SemVer` on failure, so the calling comparison still runs after the failure is
// recorded.
SemVer parsed(std::string_view text) {
  auto version = parse_semver(text);
  if (!version) ADD_FAILURE() << "does not parse: " << text;
  return version.value_or(SemVer{});
}

// The chain is in strictly rising order, so comparing items i and j must give the same result as
// comparing i and j. It covers numeric pre-release ids compared as numbers (beta.2 before
// beta.11), numeric ids before alphanumeric ones, any pre-release before its release, and the
// largest 64-bit major.
TEST(SemVer, PrecedenceChainOfTheStandard) {
  const std::vector<std::string> chain = {"1.0.0-alpha",
                                          "1.0.0-alpha.1",
                                          "1.0.0-alpha.beta",
                                          "1.0.0-beta",
                                          "1.0.0-beta.2",
                                          "1.0.0-beta.11",
                                          "1.0.0-rc.1",
                                          "1.0.0",
                                          "1.0.1",
                                          "1.1.0",
                                          "1.10.0",
                                          "2.0.0",
                                          "10.0.0",
                                          "18446744073709551615.0.0"};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    for (std::size_t j = 0; j < chain.size(); ++j) {
      SCOPED_TRACE(chain[i] + " vs " + chain[j]);
      EXPECT_EQ(precedence(parsed(chain[i]), parsed(chain[j])), i <=> j);
    }
  }
}

TEST(SemVer, BuildMetadataIgnoredForPrecedenceButNotForIdentity) {
  EXPECT_EQ(precedence(parsed("1.2.3+b1"), parsed("1.2.3+b2")), std::strong_ordering::equal);
  EXPECT_EQ(precedence(parsed("1.2.3+b1"), parsed("1.2.3")), std::strong_ordering::equal);
  EXPECT_FALSE(identical(parsed("1.2.3+b1"), parsed("1.2.3+b2")));
  EXPECT_FALSE(identical(parsed("1.2.3+b1"), parsed("1.2.3")));
  EXPECT_TRUE(identical(parsed("1.2.3-rc.1+b1"), parsed("1.2.3-rc.1+b1")));
  // "01a" is alphanumeric, so its leading zero is allowed, and it differs from "1".
  EXPECT_FALSE(identical(parsed("1.2.3-rc.1"), parsed("1.2.3-rc.01a")));
}

TEST(SemVer, ParsesPartsExactly) {
  const auto version = parsed("1.22.333-rc.1.x-y+build.007");
  EXPECT_EQ(version.major, 1u);
  EXPECT_EQ(version.minor, 22u);
  EXPECT_EQ(version.patch, 333u);
  EXPECT_EQ(version.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(version.build, (std::vector<std::string>{"build", "007"}));  // build may have leading zeros
}

// Refused: too few or too many parts, leading zeros in numeric parts and numeric pre-release ids,
// empty identifiers, a "v" prefix, surrounding spaces, "_" and non-ASCII characters, signs and
// letters in the numbers, and a major of 2^64, one past the 64-bit limit.
TEST(SemVer, RefusesWhatIsNotStrictSemVer) {
  for (const char* text : {"",           "1",          "1.2",      "1.2.3.4", "01.2.3",
                           "1.02.3",     "1.2.03",     "1.2.3-01", "1.2.3-",  "1.2.3+",
                           "1.2.3-a..b", "1.2.3+a..b", "v1.2.3",   " 1.2.3",  "1.2.3 ",
                           "1.2.3-a_b",  "-1.2.3",     "1.-2.3",   "1.2.x",   "18446744073709551616.0.0",
                           "1.2.3-ä"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_semver(text).has_value());
  }
}

}  // namespace
}  // namespace kivo::updates
