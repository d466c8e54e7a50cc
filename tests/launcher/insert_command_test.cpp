/*
 * Tests the insert_text and copy_text commands against a fake app whose host runs posted main-loop
 * work only when drained. Each command runs on a std::async thread through call, while the test
 * thread keeps draining the host, so work the command hands to the main loop (hiding the window,
 * emitting events) runs as it would in the running program. Assertions then read the shared
 * AppState, the fake clipboard, window visibility and the host's list of emitted events.
 */
#include <gtest/gtest.h>

#include <future>

#include "commands/commands.h"
#include "fakes/fake_platform.h"

namespace kivo::commands {
namespace {

using namespace std::chrono_literals;

struct InsertCommandTest : testing::Test {
  InsertCommandTest() {
    for (const auto* label : {"main", "toast"}) {
      platform::WindowSpec spec;
      spec.label = label;
      // Only "main" starts visible, so a test can tell when a command has hidden the launcher;
      // "toast" exists hidden so toast events have a window to go to.
      spec.visible = spec.label == "main";
      (void)fake.fake.host->create_window(spec);
    }
  }

  // Runs a command off the main thread while this one serves the main loop, as the host would.
  CommandResult call(CommandBody body, Json args) {
    // The lambda captures body and args by reference, which is sound only because this method does
    // not return before the future is ready.
    auto result = std::async(std::launch::async, [&] { return body(*fake.app, args); });
    while (result.wait_for(1ms) != std::future_status::ready) fake.fake.host->drain();
    // One more drain after the command finished runs whatever it posted in its last steps, so the
    // events and visibility checked next are final.
    fake.fake.host->drain();
    return result.get();
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : fake.fake.host->events()) names.push_back(event.event);
    return names;
  }

  fakes::FakeApp fake;
  // Declared after fake, so manage_state runs on a FakeApp that is already constructed; swapping
  // the two members would call it on an unbuilt object.
  AppState& state = fake.manage_state();
};

// The same sentence answers an empty text and one of 200,001 characters; a refusal leaves the
// captured target in place and the launcher showing.
TEST_F(InsertCommandTest, RefusesEmptyAndOverlongTextsAndKeepsTheTarget) {
  state.target.set(launcher::InsertTarget{"gedit", "Gedit", 7, 1, 7});
  for (const auto& text : {std::string(), std::string(200'001, 'x')}) {
    EXPECT_EQ(call(insert_text, {{"text", text}}),
              std::unexpected(Json("The text is empty or too long to insert.")));
  }
  EXPECT_TRUE(state.target.get());
  EXPECT_TRUE(fake.fake.host->is_visible("main"));
}

TEST_F(InsertCommandTest, WithoutATargetCopiesToastsAndThenAnnouncesTheHiding) {
  // 200,000 characters is accepted, so it is the largest allowed length; one more is refused in
  // the test above.
  const auto result = call(insert_text, {{"text", std::string(200'000, 'x')}});
  EXPECT_EQ(result->dump(),
            R"({"result":"copied","reason":"noTarget","detail":"There was no window to insert into."})");
  EXPECT_EQ(fake.fake.clipboard->text(), std::string(200'000, 'x'));
  EXPECT_FALSE(fake.fake.host->is_visible("main"));
  // On this path the toast is announced before the hiding, the reverse of copy_text's order below.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"toast:show", "launcher:hidden"}));
  EXPECT_EQ(fake.fake.host->events()[0].payload["message"],
            "Copied to the clipboard. There was no window to insert into. Paste it where you need it.");
}

TEST_F(InsertCommandTest, RemembersTheProgramAndTypesIntoTheTarget) {
  fake.fake.input->target = 7;
  // The program name is trimmed and lowercased before it is remembered: "  GEdit " becomes
  // "gedit".
  state.target.set(launcher::InsertTarget{"  GEdit ", "Gedit", 7, 0, 7});
  const auto result = call(insert_text, {{"text", "hi"}});
  EXPECT_EQ(result->dump(), R"({"result":"inserted","method":"type","clipboardPreserved":true})");
  EXPECT_EQ(state.last_program.get(), "gedit");
  // A successful insertion consumes the target, so a second call without a new capture would find
  // none.
  EXPECT_FALSE(state.target.get());
  EXPECT_EQ(event_names(), (std::vector<std::string>{"launcher:hidden"}));

  // With an empty program name, the window class lowercased is remembered instead.
  state.target.set(launcher::InsertTarget{"", "ConsoleWindowClass", 8, 0, 8});
  call(insert_text, {{"text", "hi"}});
  EXPECT_EQ(state.last_program.get(), "consolewindowclass");
}

// The window and the keyboard hold belong to the main loop: the task hands the hiding over and waits
// for it, so the worker only starts once the launcher is gone.
TEST_F(InsertCommandTest, HidesTheLauncherOnTheMainLoopBeforeTheWorkerRuns) {
  fake.fake.input->target = 7;
  fake.fake.desktop->keyboard_held = true;
  state.target.set(launcher::InsertTarget{"gedit", "Gedit", 7, 0, 7});
  const auto result = call(insert_text, {{"text", "hi"}});
  ASSERT_TRUE(result);
  // No host call was made off the main thread, even though the command body runs on a worker
  // thread.
  EXPECT_EQ(fake.fake.host->calls_off_main(), std::vector<std::string>());
  EXPECT_FALSE(fake.fake.host->is_visible("main"));
  // A single release with false: the hold ended without replaying typed keys.
  EXPECT_EQ(fake.fake.desktop->keyboard_releases, std::vector<bool>{false});
  EXPECT_EQ(fake.fake.input->actions.back(), "type hi");
}

// Closing drops the job and wakes the task: it answers with the cancellation, shows nothing and
// announces nothing.
TEST_F(InsertCommandTest, ClosingCancelsAnInsertionThatWaitsForTheFocus) {
  fake.fake.input->target = 7;
  // With focus coming only after an hour of fake time, the worker stays in its focus wait until
  // something cancels it.
  fake.fake.input->focus_from = std::chrono::hours(1);  // the target never takes the focus
  state.target.set(launcher::InsertTarget{"gedit", "Gedit", 7, 0, 7});
  // Started directly instead of through call, because the test has to step in partway: it drains
  // until the window has been hidden, then begins closing.
  auto result = std::async(std::launch::async, [&] { return insert_text(*fake.app, {{"text", "hi"}}); });
  const auto hidden = [&] {
    const auto calls = fake.fake.host->calls();
    return std::ranges::find(calls, "hide_window main") != calls.end();
  };
  while (!hidden()) fake.fake.host->drain();
  fake.app->begin_closing();
  while (result.wait_for(1ms) != std::future_status::ready) fake.fake.host->drain();
  EXPECT_EQ(result.get(), std::unexpected(Json("The insertion was cancelled because Kivo is closing.")));
  fake.fake.host->drain();
  // No toast and no launcher:hidden event reach the page after a cancellation.
  EXPECT_TRUE(event_names().empty());
}

TEST_F(InsertCommandTest, CopyTextChecksTheLengthAndHidesOnlyOnSuccess) {
  EXPECT_EQ(call(copy_text, {{"text", std::string(200'001, 'x')}}),
            std::unexpected(Json("The text is too long to copy.")));
  // A clipboard write failure is returned with "Clipboard unavailable: " in front of the
  // clipboard's own message.
  fake.fake.clipboard->set_failure = "Unknown error while interacting with the clipboard: no";
  EXPECT_EQ(
      call(copy_text, {{"text", "x"}}),
      std::unexpected(Json("Clipboard unavailable: Unknown error while interacting with the clipboard: no")));
  // After both refusals the launcher is still shown and nothing was announced: hiding happens only
  // once the copy succeeded.
  EXPECT_TRUE(fake.fake.host->is_visible("main"));
  EXPECT_TRUE(event_names().empty());

  fake.fake.clipboard->set_failure.reset();
  // An empty text is not refused by copy_text, unlike insert_text; success returns JSON null.
  EXPECT_EQ(call(copy_text, {{"text", ""}}), Json(nullptr));
  EXPECT_EQ(fake.fake.clipboard->text(), "");
  EXPECT_FALSE(fake.fake.host->is_visible("main"));
  // Here the hiding is announced first and the toast second, so the toast's payload sits at index
  // 1.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"launcher:hidden", "toast:show"}));
  EXPECT_EQ(fake.fake.host->events()[1].payload["message"], "Copied to the clipboard.");
}

}  // namespace
}  // namespace kivo::commands
