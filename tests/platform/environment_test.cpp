// The variables the process sets for its own libraries: the user's values win, and the programs it
// starts go without its own.
#include "platform/environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/processes.h"

namespace kivo::platform {
namespace {

using ::testing::Contains;
using ::testing::Not;

TEST(ProcessEnvironment, OwnVariablesYieldToTheUsersAndStayOutOfStartedPrograms) {
  setenv("KIVO_ENV_TEST_USERS", "user", 1);
  setenv("KIVO_ENV_TEST_EMPTY", "", 1);
  EXPECT_TRUE(set_for_this_process("KIVO_ENV_TEST_OWN", "1"));
  EXPECT_FALSE(set_for_this_process("KIVO_ENV_TEST_USERS", "1"));
  EXPECT_FALSE(set_for_this_process("KIVO_ENV_TEST_EMPTY", "1"));
  EXPECT_STREQ(std::getenv("KIVO_ENV_TEST_OWN"), "1");
  EXPECT_STREQ(std::getenv("KIVO_ENV_TEST_USERS"), "user");
  EXPECT_STREQ(std::getenv("KIVO_ENV_TEST_EMPTY"), "");
  EXPECT_THAT(variables_set_for_this_process(), Contains("KIVO_ENV_TEST_OWN"));
  EXPECT_THAT(variables_set_for_this_process(), Not(Contains("KIVO_ENV_TEST_USERS")));
  EXPECT_THAT(variables_set_for_this_process(), Not(Contains("KIVO_ENV_TEST_EMPTY")));

  // The started program sees the user's variables, the empty one too, and not the process's own.
  const auto ended =
      run_process({"sh", "-c",
                   "[ -z \"${KIVO_ENV_TEST_OWN+set}\" ] && [ \"$KIVO_ENV_TEST_USERS\" = user ] && "
                   "[ \"${KIVO_ENV_TEST_EMPTY+set}\" = set ]"});
  ASSERT_TRUE(ended) << ended.error().reason;
  EXPECT_EQ(*ended, 0);
  unsetenv("KIVO_ENV_TEST_USERS");
  unsetenv("KIVO_ENV_TEST_EMPTY");
}

}  // namespace
}  // namespace kivo::platform
