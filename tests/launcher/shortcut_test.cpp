/*
 * Checks how shortcut text is parsed into a KeyCombo and which error texts refusals carry. On the
 * LauncherFixture it then checks how registering changes the desktop's global grab, how presses
 * toggle the launcher window, and how a failed startup registration is reported. The fixture's
 * fake desktop records the grabbed combos, refuses any combo listed in taken, and lets a test fire
 * the installed handler directly.
 */
#include "launcher/shortcut.h"

#include "launcher/launcher.h"
#include "launcher/launcher_fixture.h"

namespace kivo::launcher_tests {
namespace {

using platform::KeyCombo;

// Modifier names ignore case and accept aliases: cmdorctrl and control map to Ctrl, option to Alt,
// and command to Super. Surrounding whitespace is trimmed and key names come back in their
// canonical spelling, so space becomes Space. Exactly one key must come last, and only F1 to F24
// are accepted. Every grammar refusal uses the same text, which quotes the input.
TEST(ParseShortcut, Grammar) {
  struct Case {
    const char* text;
    std::optional<KeyCombo> combo;  // none: refused as not valid
  };
  const Case cases[] = {
      {"Alt+K", KeyCombo{platform::kAlt, "K"}},
      {"  Alt+K \t", KeyCombo{platform::kAlt, "K"}},
      {"cmdorctrl+shift+space", KeyCombo{platform::kCtrl | platform::kShift, "Space"}},
      {"CmdOrCtrl+Super+Alt+Shift+F24",
       KeyCombo{platform::kCtrl | platform::kSuper | platform::kAlt | platform::kShift, "F24"}},
      {"option+pageup", KeyCombo{platform::kAlt, "PageUp"}},
      {"Command+0", KeyCombo{platform::kSuper, "0"}},
      {"control+BracketLeft", KeyCombo{platform::kCtrl, "BracketLeft"}},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Ctrl+F999999999999", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"", std::nullopt},
      {"+K", std::nullopt},
      {"K+Alt", std::nullopt},
      {"Alt+K+L", std::nullopt},
      {"Alt+Hyper", std::nullopt},
      {"Alt", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = launcher::parse_shortcut(c.text);
    if (c.combo) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.combo) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), "\"" + std::string(c.text) + "\" is not a valid shortcut.");
    }
  }
}

// These texts are well formed but lack Ctrl, Alt or Super, so they get a message of their own
// instead of the grammar refusal.
TEST(ParseShortcut, NeedsCtrlAltOrTheWindowsKey) {
  for (const char* text : {"Shift+F5", "F5", "shift+K"})
    EXPECT_EQ(launcher::parse_shortcut(text).error(),
              "Include Ctrl, Alt or the Command/Windows key in the shortcut.")
        << text;
}

using Shortcut = LauncherFixture;

// The third argument is the shortcut currently in force. Registering releases it, so only the new
// combo is left grabbed.
TEST_F(Shortcut, RegisterReplacesTheGrab) {
  ASSERT_TRUE(launcher::register_shortcut(app(), " Alt+K ", std::nullopt));
  ASSERT_TRUE(launcher::register_shortcut(app(), "Ctrl+Shift+Space", "Alt+K"));
  EXPECT_EQ(desktop().grabbed, (std::vector<KeyCombo>{{platform::kCtrl | platform::kShift, "Space"}}));
}

TEST_F(Shortcut, InvalidTextKeepsTheShortcutInForce) {
  ASSERT_TRUE(launcher::register_shortcut(app(), "Alt+K", std::nullopt));
  // Shift+F5 fails the modifier rule before anything is ungrabbed.
  EXPECT_FALSE(launcher::register_shortcut(app(), "Shift+F5", "Alt+K"));
  EXPECT_EQ(desktop().grabbed, (std::vector<KeyCombo>{{platform::kAlt, "K"}}));
}

// When the desktop refuses the new combo, the previous one is grabbed again. With no previous one
// (the second call), nothing is left grabbed.
TEST_F(Shortcut, TakenShortcutBringsThePreviousBack) {
  desktop().taken = {{platform::kCtrl, "Space"}};
  ASSERT_TRUE(launcher::register_shortcut(app(), "Alt+K", std::nullopt));
  const auto refused = launcher::register_shortcut(app(), "Ctrl+Space", "Alt+K");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "That shortcut is already used by another app.");
  EXPECT_EQ(desktop().grabbed, (std::vector<KeyCombo>{{platform::kAlt, "K"}}));

  EXPECT_FALSE(launcher::register_shortcut(app(), "Ctrl+Space", std::nullopt));
  EXPECT_TRUE(desktop().grabbed.empty());
}

// Setting the foreground to another window lets the first press record it as the target. The
// Released state is ignored. The second press hides the window, clears the target and emits
// launcher:hidden once.
TEST_F(Shortcut, PressTogglesAndReleaseDoesNothing) {
  launcher::install_shortcut_handler(app());
  desktop().foreground = other_window();
  desktop().shortcut_handler(platform::KeyState::Pressed);
  EXPECT_TRUE(main_visible());
  EXPECT_TRUE(state->target.get());
  desktop().shortcut_handler(platform::KeyState::Released);
  EXPECT_TRUE(main_visible());
  desktop().press_shortcut();
  EXPECT_FALSE(main_visible());
  EXPECT_FALSE(state->target.get());
  EXPECT_EQ(events_named("launcher:hidden").size(), 1u);
}

// A press while the settings view is open keeps the window visible and switches its mode back to
// Launcher; it does not hide the window.
TEST_F(Shortcut, PressInTheSettingsViewSwitchesToTheLauncher) {
  launcher::install_shortcut_handler(app());
  launcher::show_settings(app());
  desktop().press_shortcut();
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(state->mode.get(), launcher::LauncherMode::Launcher);
}

// The combo comes from the stored settings. The failure text is kept in state, the main window
// opens in Settings mode, and shortcut:error goes out once with no window label and a null
// payload.
TEST_F(Shortcut, StartupFailureOpensTheSettingsAndTellsThePage) {
  state->settings.with([](auto& settings) { settings.shortcut = "Alt+K"; });
  desktop().taken = {{platform::kAlt, "K"}};
  launcher::register_startup_shortcut(app());
  EXPECT_EQ(state->shortcut_error.get(), "That shortcut is already used by another app.");
  EXPECT_TRUE(main_visible());
  EXPECT_EQ(state->mode.get(), launcher::LauncherMode::Settings);
  const auto errors = events_named("shortcut:error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_FALSE(errors[0].label.has_value());
  EXPECT_TRUE(errors[0].payload.is_null());
}

// Each run builds a fresh FakeApp with the state manage_state sets up, which registers Alt+K. The
// main window is shown only when --background is absent from the arguments.
TEST(StartupShortcut, SettingsOnlyForAnUnpairedDeviceStartedByHand) {
  for (const bool background : {false, true}) {
    fakes::FakeApp fake(background ? std::vector<std::string>{"kivo", "--background"}
                                   : std::vector<std::string>{"kivo"});
    fake.manage_state();
    platform::WindowSpec spec;
    spec.label = "main";
    ASSERT_TRUE(fake.fake.host->create_window(spec));
    fake.fake.host->hide_window("main");
    launcher::register_startup_shortcut(*fake.app);
    EXPECT_EQ(fake.fake.host->is_visible("main"), !background);
    EXPECT_EQ(fake.fake.desktop->grabbed, (std::vector<KeyCombo>{{platform::kAlt, "K"}}));
  }
}

}  // namespace
}  // namespace kivo::launcher_tests
