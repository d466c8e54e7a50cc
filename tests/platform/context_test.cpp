/*
 * Checks build_context, which is built from the program's command names, for three things: the
 * embedded assets read by path, the table of which commands each window label may call, and the
 * two content security policies.
 */
#include "platform/context/context.h"

#include <gtest/gtest.h>

#include "commands/commands.h"

namespace kivo::context {
namespace {

// read_asset returns the page decoded, since the marker tag is searched in plain text. An unknown
// path gives no value.
TEST(Context, EmbedsTheEntryPageCompressed) {
  const AppContext context = build_context(commands::command_names());
  const auto index = context.read_asset("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->find("<kivo-root>"), std::string::npos);
  EXPECT_FALSE(context.read_asset("/missing.js").has_value());
}

// The size check pins the command count, so adding a command means revisiting this test. The toast
// window gets only event listen and unlisten. Dragging is for main only, and an unlisted plugin
// command is refused even for main.
TEST(Context, PermitsProgramCommandsToMainOnly) {
  const AppContext context = build_context(commands::command_names());
  ASSERT_EQ(commands::command_names().size(), 30u);
  for (const auto command : commands::command_names()) {
    EXPECT_TRUE(context.allows("main", command)) << command;
    EXPECT_FALSE(context.allows("toast", command)) << command;
  }
  EXPECT_TRUE(context.allows("toast", kEventListen));
  EXPECT_TRUE(context.allows("toast", kEventUnlisten));
  EXPECT_FALSE(context.allows("toast", kWindowStartDragging));
  EXPECT_TRUE(context.allows("main", kWindowStartDragging));
  EXPECT_FALSE(context.allows("main", "plugin:opener|open_url"));
}

// Only the entry page's policy names a script hash; the general policy carries none.
TEST(Context, EntryPolicyNamesTheScriptHash) {
  const AppContext context = build_context(commands::command_names());
  EXPECT_NE(context.entry_page_policy.find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_EQ(context.content_security_policy.find("sha256"), std::string::npos);
}

}  // namespace
}  // namespace kivo::context
