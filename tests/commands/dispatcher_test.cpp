/*
 * Tests the command dispatcher: the fixed command table, how names are matched, when and on which
 * thread answers arrive, and how argument errors are worded. A RecordedCall stands for one call
 * from the page; it counts its answers and records the thread each came from. invoke_dispatcher
 * returns whether the name was handled. Direct commands answer on the calling thread before it
 * returns, while task commands answer later from a pool owned by the app, so those tests release
 * the call and wait.
 */
#include <gtest/gtest.h>

#include <set>

#include "commands/commands.h"
#include "fakes/fake_platform.h"

namespace kivo::commands {
namespace {

using fakes::FakeApp;
using fakes::RecordedCall;

TEST(Dispatcher, TableHoldsTheThirtyCommandsWithSevenTasks) {
  std::set<std::string> names, tasks;
  for (const auto& entry : command_table()) {
    names.emplace(entry.name);
    // Runs::Task marks commands whose body runs on a worker instead of the calling thread.
    if (entry.runs == Runs::Task) tasks.emplace(entry.name);
  }
  EXPECT_EQ(command_table().size(), 30u);
  // If the set is as large as the table, no name appears twice.
  EXPECT_EQ(names.size(), 30u);  // no name twice
  EXPECT_EQ(tasks, (std::set<std::string>{"sign_out", "pairing_start", "check_update", "pairing_poll",
                                          "api_request", "open_document", "insert_text"}));
}

TEST(Dispatcher, OnlyExactNamesAreHandled) {
  FakeApp fake;
  fake.manage_state();
  for (const char* name :
       {"Quit", "quit ", " quit", "qui", "quitt", "", "APP_INFO", "plugin:opener|open_url"}) {
    RecordedCall call(name);
    EXPECT_FALSE(invoke_dispatcher(*fake.app, call.call())) << name;
    // An unhandled call gets no answer from the dispatcher.
    EXPECT_EQ(call.answer_count(), 0u) << name;
  }
  // None of the near-miss spellings of quit reached the quit command.
  EXPECT_FALSE(fake.fake.host->exit_code().has_value());
}

TEST(Dispatcher, DirectCommandsAnswerOnceBeforeReturning) {
  FakeApp fake;
  fake.manage_state();
  RecordedCall call("accessibility_status");
  ASSERT_TRUE(invoke_dispatcher(*fake.app, call.call()));
  // The answer is already recorded when invoke_dispatcher returns, with no wait needed.
  ASSERT_EQ(call.answer_count(), 1u);
  const auto answer = call.wait_answer();
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->thread, std::this_thread::get_id());
  call.release();
  // Releasing after a direct answer must not send a default answer on top of it.
  EXPECT_EQ(call.answer_count(), 1u);  // releasing the handled call adds no second answer
}

TEST(Dispatcher, ArgumentErrorsComeBeforeTheBody) {
  FakeApp fake;
  fake.manage_state();
  RecordedCall missing("open_legal");
  ASSERT_TRUE(invoke_dispatcher(*fake.app, missing.call()));
  // A missing key is reported as missing, with the key and command named twice in the framework's
  // wording.
  EXPECT_EQ(missing.wait_answer()->value,
            "invalid args `page` for command `open_legal`: command open_legal missing required key page");

  // An integer where a string is expected is a type error naming the received value.
  RecordedCall wrong("open_legal", {{"page", 5}});
  ASSERT_TRUE(invoke_dispatcher(*fake.app, wrong.call()));
  EXPECT_FALSE(wrong.wait_answer()->ok);
  EXPECT_EQ(wrong.wait_answer()->value,
            "invalid args `page` for command `open_legal`: invalid type: integer `5`, expected a string");
  // Neither bad call reached the body, since nothing was opened.
  EXPECT_TRUE(fake.fake.opener->opened.empty());
}

TEST(Dispatcher, TaskCommandsAnswerFromAWorkerThread) {
  FakeApp fake;
  fake.manage_state();
  // api_request without method fails in its own argument reading, which for a task happens on the
  // worker thread.
  RecordedCall call("api_request", {{"path", "/v1/manifest"}});
  ASSERT_TRUE(invoke_dispatcher(*fake.app, call.call()));
  call.release();  // the task holds its own copy of the responder
  const auto answer = call.wait_answer();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(
      answer->value,
      "invalid args `method` for command `api_request`: command api_request missing required key method");
  EXPECT_NE(answer->thread, std::this_thread::get_id());
  // After the pool is joined, the count is still one, so the task answered exactly once.
  fake.app.reset();  // joins the pool
  EXPECT_EQ(call.answer_count(), 1u);
}

Json nested_arrays(std::size_t depth) {
  // depth 3 gives "[[[]]]".
  return Json::parse(std::string(depth, '[') + std::string(depth, ']'));  // the parser does not recurse
}

// A deeply nested argument would overflow the stack in the copies before any body runs: it gets
// the argument error at once, for direct and task commands alike.
TEST(Arguments, NestingDeeperThanTheLimitIsAnArgumentError) {
  FakeApp fake;
  fake.manage_state();
  // The limit is 512 levels: 513 is refused, 512 passes this check, and 60,000 would overflow the
  // stack when copied.
  const std::string refused = "nested deeper than 512 levels";
  struct Case {
    const char* command;
    const char* key;
    std::size_t depth;
    bool refused;
  };
  for (const Case& c :
       {Case{"settings_update", "patch", 60'000, true}, Case{"api_request", "body", 60'000, true},
        Case{"settings_update", "patch", 513, true}, Case{"settings_update", "patch", 512, false}}) {
    Json args = Json::object();
    // method and path are filled in so a missing key of api_request does not answer before the
    // nesting check.
    args["method"] = "POST";
    args["path"] = "/v1/x";
    args[c.key] = nested_arrays(c.depth);
    RecordedCall call(c.command, std::move(args));
    ASSERT_TRUE(invoke_dispatcher(*fake.app, call.call()));
    const auto answer = call.wait_answer();
    ASSERT_TRUE(answer.has_value());
    // Even the 512-level case fails, for a different reason, so only the presence of the nesting
    // sentence tells the cases apart.
    EXPECT_FALSE(answer->ok);
    const auto text = answer->value.get<std::string>();
    EXPECT_EQ(text.find(refused) != std::string::npos, c.refused)
        << c.command << " " << c.depth << ": " << text;
    if (c.refused) {
      EXPECT_EQ(text,
                "invalid args `" + std::string(c.key) + "` for command `" + c.command + "`: " + refused);
      // The nesting check runs before a task is queued, so the refusal comes on the calling thread
      // even for api_request.
      EXPECT_EQ(answer->thread, std::this_thread::get_id());
    }
  }
}

TEST(Arguments, ReadersFollowTheFrameworkRules) {
  const Json args = {{"text", "hi"}, {"none", nullptr}, {"number", 1.5}, {"list", {1}}};
  EXPECT_EQ(arg_string(args, "copy_text", "text").value(), "hi");
  EXPECT_EQ(arg_string(args, "copy_text", "missing").error(),
            "invalid args `missing` for command `copy_text`: command copy_text missing required key missing");
  EXPECT_EQ(arg_string(args, "copy_text", "none").error(),
            "invalid args `none` for command `copy_text`: invalid type: null, expected a string");
  // The optional reader treats null and a missing key alike as nullopt.
  EXPECT_EQ(arg_optional_string(args, "copy_support_details", "none").value(), std::nullopt);
  EXPECT_EQ(arg_optional_string(args, "copy_support_details", "missing").value(), std::nullopt);
  EXPECT_EQ(arg_optional_string(args, "copy_support_details", "text").value(), "hi");
  // A wrong type is still an error for the optional reader, and an array is named "sequence".
  EXPECT_EQ(arg_optional_string(args, "x", "list").error(),
            "invalid args `list` for command `x`: invalid type: sequence, expected a string");
  EXPECT_EQ(arg_value(args, "number"), 1.5);
  // arg_value does no type check and gives null for a missing key.
  EXPECT_TRUE(arg_value(args, "missing").is_null());
}

}  // namespace
}  // namespace kivo::commands
