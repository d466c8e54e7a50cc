/*
 * Tests the app's simple commands through the same dispatcher the page uses, each against a
 * FakeApp whose host, opener and single-instance lock record what they were asked. The fixture
 * manages the state once in SetUp and keeps a pointer to it. A test can set fields such as the
 * shortcut error, mode, credentials or shown time before a call, and read them afterwards. call()
 * wraps each command in a RecordedCall and waits for its single answer, so direct and task
 * commands are checked the same way.
 */
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "core/state.h"
#include "fakes/fake_platform.h"

namespace kivo::commands {
namespace {

using fakes::FakeApp;

// Calls a command through the dispatcher, as the page does, and returns its one answer.
fakes::Answer call(FakeApp& fake, const std::string& name, Json args = Json::object()) {
  fakes::RecordedCall recorded(name, std::move(args));
  // The dispatcher returns false only for names it does not handle, so every name used here must
  // be in the command table.
  EXPECT_TRUE(invoke_dispatcher(*fake.app, recorded.call()));
  // Releasing before waiting lets a task command finish on its own responder copy; for a direct
  // command the answer is already recorded, and release adds no second one.
  recorded.release();
  // If no answer ever arrived, value() on the empty result throws instead of handing back a
  // default answer.
  return recorded.wait_answer().value();
}

class SimpleCommands : public testing::Test {
 protected:
  // Commands need managed state before any call; tests then write its fields directly to set up
  // each case.
  void SetUp() override { state = &fake.manage_state(); }
  FakeApp fake;
  AppState* state = nullptr;
};

TEST_F(SimpleCommands, QuitAsksForExitZero) {
  const auto answer = call(fake, "quit");
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  // Quit answers null and leaves the exit to the host, which records code 0.
  EXPECT_EQ(fake.fake.host->exit_code(), 0);
}

// After Quit a new launch must not be handed to this instance, nothing opens any more, and a task
// asked for now is dropped: its call is answered at once instead of keeping the process.
TEST_F(SimpleCommands, QuitReleasesTheInstanceAndStartsNothingAfterwards) {
  ASSERT_TRUE(call(fake, "quit").ok);
  EXPECT_TRUE(fake.fake.single_instance->released);
  EXPECT_TRUE(fake.app->closing());
  // While closing, the opener refuses with a sentence instead of reaching the platform opener,
  // which stays empty below.
  const auto open = fake.app->opener().open_url("https://my.kivo.app/help");
  EXPECT_EQ(open, std::unexpected(std::string("Kivo is closing.")));
  EXPECT_TRUE(fake.fake.opener->opened.empty());
  // pairing_poll is a task command, so after Quit it is dropped and the call gets the generic
  // sentence for a command that never answered.
  const auto late = call(fake, "pairing_poll", Json{{"pairingId", "p1"}});
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.value, "The command ended without an answer.");
}

TEST_F(SimpleCommands, AppInfo) {
  state->shortcut_error.set("That shortcut is already used by another app.");
  state->mode.set(launcher::LauncherMode::Settings);
  const auto answer = call(fake, "app_info");
  ASSERT_TRUE(answer.ok);
  // The mode set to Settings shows up as "settings", and the credentials are absent, so the
  // account fields are not part of this answer.
  EXPECT_EQ(answer.value.dump(),
            R"({"version":"0.1.1","platform":"linux","debug":false,"adminUrl":"https://my.kivo.app",)"
            R"("updaterConfigured":false,"shortcutError":"That shortcut is already used by another app.",)"
            R"("configError":null,"mode":"settings","launcherVisible":false,"hasTarget":false})");
  // Clearing the error with nullopt turns shortcutError back into JSON null rather than an empty
  // string.
  state->shortcut_error.set(std::nullopt);
  EXPECT_TRUE(call(fake, "app_info").value["shortcutError"].is_null());
}

TEST_F(SimpleCommands, AccountStatusNeverShowsTheToken) {
  EXPECT_EQ(call(fake, "account_status").value.dump(),
            R"({"signedIn":false,"email":null,"uid":null,"deviceId":null})");
  state->credentials.set(credentials::Credentials{"dev-1", "secret-token", "u-1", "a@example.com"});
  // The token "secret-token" is set but never appears; only device id, uid and email are shown.
  EXPECT_EQ(call(fake, "account_status").value.dump(),
            R"({"signedIn":true,"email":"a@example.com","uid":"u-1","deviceId":"dev-1"})");
}

TEST_F(SimpleCommands, LauncherReadyAnswersOncePerShowing) {
  // With no shown time recorded, the command answers null and logs nothing.
  EXPECT_TRUE(call(fake, "launcher_ready").value.is_null());
  // Backdating the shown time by 50 ms makes the elapsed value at least 50, whatever the machine's
  // speed.
  state->shown_at.set(std::chrono::steady_clock::now() - std::chrono::milliseconds(50));
  testing::internal::CaptureStderr();
  const auto first = call(fake, "launcher_ready");
  const std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first.value.is_number_float());
  EXPECT_GE(first.value.get<double>(), 50.0);
  EXPECT_TRUE(lines.starts_with("[INFO] launcher visible after ")) << lines;
  EXPECT_TRUE(lines.ends_with(" ms\n")) << lines;
  // For a log line ending "50.3 ms\n", the sixth character from the end is the dot, so exactly one
  // digit follows it.
  EXPECT_EQ(lines[lines.size() - 6], '.');  // one decimal digit
  // The first call cleared shown_at, so a second call within the same showing answers null again.
  EXPECT_TRUE(call(fake, "launcher_ready").value.is_null());
  EXPECT_FALSE(state->shown_at.get().has_value());
}

TEST_F(SimpleCommands, PairingCancelForgetsThePairing) {
  // Cancelling with no pairing is not an error and answers null.
  EXPECT_TRUE(call(fake, "pairing_cancel").value.is_null());
  state->pairing.set(PendingPairing{"p-1", std::string(64, 'a')});
  EXPECT_TRUE(call(fake, "pairing_cancel").ok);
  EXPECT_FALSE(state->pairing.get().has_value());
}

TEST_F(SimpleCommands, OpenLegal) {
  EXPECT_TRUE(call(fake, "open_legal", {{"page", "terms"}}).ok);
  EXPECT_TRUE(call(fake, "open_legal", {{"page", "privacy"}}).ok);
  EXPECT_EQ(fake.fake.opener->opened,
            (std::vector<std::string>{"https://my.kivo.app/terms", "https://my.kivo.app/privacy"}));
  // Only the exact lowercase page names map to a URL; wrong case, a trailing space, empty and
  // path-like values are refused and open nothing.
  for (const char* page : {"Terms", "terms ", "", "../terms"}) {
    EXPECT_EQ(call(fake, "open_legal", {{"page", page}}).value, "That page doesn't exist.") << page;
  }
  EXPECT_EQ(fake.fake.opener->opened.size(), 2u);

  // With the opener failing, its reason goes to the log as a warning, while the page gets a fixed
  // sentence without that reason.
  fake.fake.opener->failure = "no browser";
  testing::internal::CaptureStderr();
  const auto failed = call(fake, "open_legal", {{"page", "terms"}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WARN] could not open the browser: no browser\n");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "Could not open the browser.");
  EXPECT_TRUE(fake.fake.host->calls().empty());  // the launcher is left alone
}

TEST_F(SimpleCommands, OpenLogFolder) {
  EXPECT_TRUE(call(fake, "open_log_folder").ok);
  // The folder is opened by its filesystem path, not by a URL.
  EXPECT_EQ(fake.fake.opener->opened, std::vector<std::string>{fake.log_dir().string()});

  fake.fake.opener->failure = "no file manager";
  testing::internal::CaptureStderr();
  const auto failed = call(fake, "open_log_folder");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[WARN] could not open the log folder: no file manager\n");
  // Unlike open_legal, the failure sentence carries the folder path so the user can find it by
  // hand.
  EXPECT_EQ(failed.value, "Could not open the log folder. It is at " + fake.log_dir().string());
}

TEST_F(SimpleCommands, ConstantAnswers) {
  // On Linux accessibility is reported as not required and already granted, and asking to open its
  // settings is refused.
  EXPECT_EQ(call(fake, "accessibility_status").value.dump(), R"({"required":false,"granted":true})");
  const auto settings = call(fake, "open_accessibility_settings");
  EXPECT_FALSE(settings.ok);
  EXPECT_EQ(settings.value, "Not needed on Linux.");
  // With no updater configured, every update field is false or null.
  EXPECT_EQ(call(fake, "update_status").value.dump(),
            R"({"configured":false,"managed":false,"available":false,"version":null})");
}

}  // namespace
}  // namespace kivo::commands
