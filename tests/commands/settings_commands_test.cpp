/*
 * Tests the settings_update command and the terminal-program cleaning rules against a FakeApp.
 * Each update wraps a partial JSON object under "patch", and the fixture reads back the saved
 * settings.json and counts the "settings:changed" events the fake host recorded. A successful
 * patch changes only the fields it names, saves the file, grabs any new shortcut and clears a
 * stored shortcut error. A failure leaves the settings, the file, the grab and the events as they
 * were: a taken shortcut, an invalid program name, a start-up setting error or an invalid value.
 */
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "commands/terminal_programs.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/state.h"
#include "fakes/fake_platform.h"
#include "launcher/shortcut.h"

namespace kivo::commands {
namespace {

class SettingsCommandsTest : public ::testing::Test {
 protected:
  // state refers into the fake app, so it must be bound after fake exists; members are initialised
  // in declaration order, and fake is declared first.
  SettingsCommandsTest() : state(fake.manage_state()) {}
  // Wraps the partial settings under the "patch" key from which the command reads its arguments;
  // the result is either the settings view as JSON or an error.
  CommandResult update(Json patch) { return settings_update(*fake.app, Json{{"patch", std::move(patch)}}); }
  std::optional<std::string> saved() const {
    // value_or folds a read error into nullopt, the same as a missing file, so the tests can only
    // compare contents, not tell those two apart.
    return files::read_file_in_dir(state.settings_dir, "settings.json", files::kSmallFileBytes)
        .value_or(std::nullopt);
  }
  std::size_t changed_events() const {
    std::size_t count = 0;
    // The comparison yields a bool that adds 0 or 1, so this counts the events with that exact
    // name.
    for (const auto& event : fake.fake.host->events()) count += event.event == "settings:changed";
    return count;
  }
  fakes::FakeApp fake;
  AppState& state;
};

// Even an empty patch saves the file and sends one event, and the view it returns equals what
// settings_get gives.
TEST_F(SettingsCommandsTest, EmptyPatchRewritesAndAnnounces) {
  const auto view = update(Json::object());
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(*view, settings_get(*fake.app, Json::object()).value());
  EXPECT_EQ(saved(), settings::serialize_device_settings(state.settings.get()));
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(SettingsCommandsTest, PatchChangesOnlyWhatItNames) {
  // A stored start-up shortcut error, which the successful registration below must clear.
  state.shortcut_error.set("That shortcut is already used by another app.");
  // A null field leaves insert method at Auto, and an unknown key is ignored rather than rejected.
  const auto view = update(Json{{"theme", "dark"},
                                {"insertMethod", nullptr},
                                {"shortcut", "Ctrl+Space"},
                                {"launchAtLogin", true},
                                {"unknown", 1}});
  ASSERT_TRUE(view) << view.error();
  const auto current = state.settings.get();
  EXPECT_EQ(current.theme, settings::Theme::Dark);
  EXPECT_EQ(current.insert_method, settings::InsertMethod::Auto);
  EXPECT_EQ(current.shortcut, "Ctrl+Space");
  EXPECT_TRUE(fake.fake.launch_at_login->enabled);
  // The view reports launchAtLogin from the value just applied and gives theme in its lower-case
  // text form.
  EXPECT_EQ((*view)["launchAtLogin"], true);
  EXPECT_EQ((*view)["theme"], "dark");
  // The new shortcut registered, so the start-up failure no longer applies.
  EXPECT_FALSE(state.shortcut_error.get());
  // Exactly one grab exists afterwards, the new shortcut, since nothing was registered before this
  // test.
  EXPECT_EQ(fake.fake.desktop->grabbed, std::vector{*launcher::parse_shortcut("Ctrl+Space")});
}

TEST_F(SettingsCommandsTest, TakenShortcutChangesNothing) {
  // Alt+K is grabbed first so the test can check that it survives the refused change.
  ASSERT_TRUE(launcher::register_shortcut(*fake.app, "Alt+K", std::nullopt));
  // Marks Ctrl+Space as held by someone else on the fake desktop, so grabbing it fails.
  fake.fake.desktop->taken.push_back(*launcher::parse_shortcut("Ctrl+Space"));
  // The shortcut error wins although theme in the same patch is valid, and theme is not applied
  // either.
  EXPECT_EQ(update(Json{{"shortcut", "Ctrl+Space"}, {"theme", "dark"}}).error(), launcher::kShortcutTaken);
  EXPECT_EQ(state.settings.get(), settings::device_settings_default());
  EXPECT_EQ(fake.fake.desktop->grabbed, std::vector{*launcher::parse_shortcut("Alt+K")});
  EXPECT_EQ(changed_events(), 0u);
}

// A step after the registration fails: the old grab and the stored error come back, so the desktop,
// settings.json and the page keep agreeing.
TEST_F(SettingsCommandsTest, LaterFailurePutsThePreviousShortcutBack) {
  ASSERT_TRUE(launcher::register_shortcut(*fake.app, "Alt+K", std::nullopt));
  EXPECT_EQ(update(Json{{"shortcut", "Ctrl+J"}, {"terminalPrograms", {"a\tb"}}}).error(),
            "That program name is not valid.");
  EXPECT_EQ(fake.fake.desktop->grabbed, std::vector{*launcher::parse_shortcut("Alt+K")});
  EXPECT_EQ(state.settings.get().shortcut, "Alt+K");

  // With a start-up failure stored there was no grab to put back: none stays, and the error too.
  fake.fake.desktop->release_shortcuts();
  state.shortcut_error.set(launcher::kShortcutTaken);
  // This round fails in the launch-at-login step instead, and the command prefixes that step's
  // message with its own sentence.
  fake.fake.launch_at_login->enable_failure = "no autostart folder";
  EXPECT_EQ(update(Json{{"shortcut", "Ctrl+J"}, {"launchAtLogin", true}}).error(),
            "Could not change start-up setting: no autostart folder");
  EXPECT_TRUE(fake.fake.desktop->grabbed.empty());
  EXPECT_EQ(state.shortcut_error.get(), launcher::kShortcutTaken);
}

TEST_F(SettingsCommandsTest, FailuresLeaveEverythingAsItWas) {
  // This first, successful update creates settings.json, so there are bytes the later failures
  // must leave unchanged.
  ASSERT_TRUE(update(Json::object()));
  const auto before = saved();
  EXPECT_EQ(update(Json{{"shortcut", "Ctrl+J"}, {"terminalPrograms", {"ok", "a\tb"}}}).error(),
            "That program name is not valid.");
  fake.fake.launch_at_login->enable_failure = "no autostart folder";
  EXPECT_EQ(update(Json{{"theme", "light"}, {"launchAtLogin", true}}).error(),
            "Could not change start-up setting: no autostart folder");
  // An unknown theme value fails argument parsing, so the error starts with the parse prefix
  // rather than a sentence of its own.
  EXPECT_TRUE(
      update(Json{{"theme", "purple"}}).error().get<std::string>().starts_with("invalid args `patch`"));
  EXPECT_EQ(state.settings.get(), settings::device_settings_default());
  EXPECT_EQ(saved(), before);
  // Only the first update announced a change.
  EXPECT_EQ(changed_events(), 1u);
}

// clean_terminal_programs trims, lower-cases, drops empty entries and duplicates, and returns an
// error sentence when a name or the count is not accepted.
TEST(TerminalPrograms, CleaningRules) {
  using settings::clean_terminal_programs;
  // Trimming and lower-casing make the first two entries equal, so one stays, and the empty entry
  // is dropped.
  EXPECT_EQ(clean_terminal_programs({" Code.EXE ", "code.exe", ""}).value(),
            std::vector<std::string>{"code.exe"});
  EXPECT_EQ(clean_terminal_programs({"\tkitty\t", "\xe2\x80\x83WEZTERM"}).value(),
            (std::vector<std::string>{"kitty", "wezterm"}));
  EXPECT_EQ(clean_terminal_programs({"a\tb"}).error(), "That program name is not valid.");
  EXPECT_EQ(clean_terminal_programs({"a\xc2\x85"
                                     "b"})
                .error(),
            "That program name is not valid.");
  EXPECT_EQ(clean_terminal_programs({"\xc3\x89"}).value(), std::vector<std::string>{"\xc3\xa9"});
  // A name may be 100 bytes long but not 101.
  EXPECT_TRUE(clean_terminal_programs({std::string(100, 'a')}));
  EXPECT_FALSE(clean_terminal_programs({std::string(101, 'a')}));
  // The limit applies to the lower-cased text: "İ" (2 bytes) lower-cases to 3 bytes.
  std::string dotted;
  // 40 copies are 80 bytes, under the limit, but lowered they become 40 × 3 = 120 bytes, over it.
  for (int i = 0; i < 40; ++i) dotted += "\xc4\xb0";
  EXPECT_EQ(clean_terminal_programs({dotted}).error(), "That program name is not valid.");

  std::vector<std::string> many;
  for (int i = 0; i < 51; ++i) many.push_back("p" + std::to_string(i));
  EXPECT_EQ(clean_terminal_programs(many).error(), "List at most 50 programs as terminals.");
  // With an invalid name added to the 51 entries, the name error is reported instead of the count
  // error.
  many.push_back("bad\x01");
  EXPECT_EQ(clean_terminal_programs(many).error(), "That program name is not valid.");
  // Keeps p0 to p49 and appends ten names that equal p0 to p9 after trimming and lower-casing;
  // they drop out, so 60 entries clean to 50 and the cap counts names after duplicates are
  // removed.
  std::vector<std::string> repeated(many.begin(), many.begin() + 50);
  for (int i = 0; i < 10; ++i) repeated.push_back(" P" + std::to_string(i) + " ");
  EXPECT_EQ(clean_terminal_programs(repeated).value().size(), 50u);
}

}  // namespace
}  // namespace kivo::commands
