#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "launcher/launcher.h"
#include "launcher/launcher_fixture.h"
#include "launcher/shortcut.h"
#include "platform/key_replay.h"

namespace kivo::launcher_tests {
namespace {

using namespace std::chrono_literals;
using platform::HeldKey;

TEST(KeysToReplay, KeepsTheTypingAndDropsWhatWasPressedBefore) {
  constexpr std::uint32_t kK = 45, kAlt = 64, kA = 38, kShift = 50;
  struct Case {
    const char* name;
    std::vector<HeldKey> recorded;
    std::vector<HeldKey> replayed;
  };
  const Case cases[] = {
      {"the shortcut's own releases go",
       {{kK, 8, false}, {kAlt, 8, false}, {kA, 0, true}, {kA, 0, false}},
       {{kA, 0, true}, {kA, 0, false}}},
      {"modifiers typed in the hold keep their place",
       {{kShift, 0, true}, {kA, 1, true}, {kA, 1, false}, {kShift, 1, false}},
       {{kShift, 0, true}, {kA, 1, true}, {kA, 1, false}, {kShift, 1, false}}},
      {"a key still down is released at the end",
       {{kShift, 0, true}, {kA, 1, true}, {kA, 1, false}},
       {{kShift, 0, true}, {kA, 1, true}, {kA, 1, false}, {kShift, 0, false}}},
      {"a held letter repeats and is released once",
       {{kA, 0, true}, {kA, 0, true}, {kA, 0, false}, {kA, 0, false}},
       {{kA, 0, true}, {kA, 0, true}, {kA, 0, false}}},
      {"nothing typed", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::keys_to_replay(c.recorded), c.replayed) << c.name;
}

// The shortcut pressed again in the hold (to hide the launcher): its Alt, pressed in the hold and
// released after the press, is no typing.
TEST(KeysToReplay, AShortcutPressedInTheHoldTakesItsModifiersAlong) {
  constexpr std::uint32_t kAlt = 64, kA = 38;
  std::vector<HeldKey> recorded = {{kA, 0, true}, {kA, 0, false}, {kAlt, 0, true}, {kAlt, 0, true}};
  platform::drop_keys_still_down(recorded);
  recorded.push_back({kAlt, 8, false});
  EXPECT_EQ(platform::keys_to_replay(recorded), (std::vector<HeldKey>{{kA, 0, true}, {kA, 0, false}}));
}

struct KeyboardHold : LauncherFixture {
  KeyboardHold() {
    launcher::install_shortcut_handler(app());
    desktop().foreground = other_window();
  }
  // The launcher's window becomes the foreground one, as the window manager reports it.
  void launcher_takes_the_focus() {
    auto own = other_window();
    own.process_id = desktop().own_pid;
    desktop().foreground = own;
  }
};

TEST_F(KeyboardHold, HeldFromThePressUntilTheLauncherHasTheFocusAndItsPageIsReady) {
  desktop().shortcut_handler(platform::KeyState::Pressed);
  EXPECT_TRUE(desktop().keyboard_held);
  desktop().shortcut_handler(platform::KeyState::Released);
  desktop().advance(50ms);
  EXPECT_TRUE(desktop().keyboard_held) << "released before the launcher had the focus";
  launcher_takes_the_focus();
  desktop().advance(20ms);
  EXPECT_TRUE(desktop().keyboard_held) << "released before the page had reset its search box";
  state->shown_at.take();  // the page answered "launcher:open"
  desktop().advance(20ms);
  EXPECT_FALSE(desktop().keyboard_held);
  EXPECT_EQ(desktop().keyboard_releases, std::vector<bool>{true});
  desktop().advance(1s);
  EXPECT_EQ(desktop().keyboard_releases, std::vector<bool>{true});
}

TEST_F(KeyboardHold, FocusEventOrTimeLimitEndTheHoldWithTheKeysTyped) {
  desktop().press_shortcut();
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::Focused);
  EXPECT_TRUE(desktop().keyboard_held) << "released before the page had reset its search box";
  state->shown_at.take();
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::Focused);
  EXPECT_EQ(desktop().keyboard_releases, std::vector<bool>{true});

  desktop().press_shortcut();  // hides
  desktop().press_shortcut();  // opens again; the focus never comes
  desktop().advance(490ms);
  EXPECT_TRUE(desktop().keyboard_held);
  desktop().advance(20ms);
  EXPECT_FALSE(desktop().keyboard_held);
  EXPECT_EQ(desktop().keyboard_releases, (std::vector<bool>{true, true}));
}

// Whichever of the two comes last ends the hold at once: the page's answer once the window manager
// has focused the launcher, or the focus once the page has answered.
TEST_F(KeyboardHold, ThePagesAnswerOrTheFocusEndsTheHoldAtOnce) {
  desktop().press_shortcut();
  launcher_takes_the_focus();
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::Focused);
  ASSERT_TRUE(commands::launcher_ready(app(), nullptr).has_value());
  EXPECT_FALSE(desktop().keyboard_held) << "kept till the next look at the focus";
  EXPECT_EQ(desktop().keyboard_releases, std::vector<bool>{true});

  desktop().press_shortcut();  // hides
  desktop().foreground = other_window();
  desktop().press_shortcut();  // opens again
  ASSERT_TRUE(commands::launcher_ready(app(), nullptr).has_value());
  EXPECT_TRUE(desktop().keyboard_held) << "released before the launcher had the focus";
  launcher_takes_the_focus();
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::Focused);
  EXPECT_FALSE(desktop().keyboard_held);
  EXPECT_EQ(desktop().keyboard_releases, (std::vector<bool>{true, true}));
}

// The page's answer goes by the focus the window manager reported for this hold: one reported for
// a hold that is over, or taken away since, leaves the end to the next look at the focus.
TEST_F(KeyboardHold, ThePagesAnswerEndsTheHoldOnlyAfterAFocusOfThisHold) {
  desktop().press_shortcut();
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::Focused);
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::FocusLost);
  ASSERT_TRUE(commands::launcher_ready(app(), nullptr).has_value());
  EXPECT_TRUE(desktop().keyboard_held) << "released after the focus had gone";

  desktop().press_shortcut();  // hides
  desktop().press_shortcut();  // opens again
  EXPECT_TRUE(desktop().keyboard_held);
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::Focused);
  launcher::hide_launcher(app());  // the focused hold ends without typing
  desktop().press_shortcut();      // a new hold, not focused yet
  ASSERT_TRUE(commands::launcher_ready(app(), nullptr).has_value());
  EXPECT_TRUE(desktop().keyboard_held) << "released on the focus of an earlier hold";
  launcher_takes_the_focus();
  desktop().advance(20ms);
  EXPECT_FALSE(desktop().keyboard_held);
  EXPECT_EQ(desktop().keyboard_releases, (std::vector<bool>{false, false, true}));
}

// The target and its caret are read before the keyboard is taken, and the hold is in force before
// the window is asked to show, while the display server is not yet busy showing it.
TEST_F(KeyboardHold, TakenAfterTheTargetIsReadAndBeforeTheWindowShows) {
  std::optional<bool> target_read;
  std::vector<std::string> calls_at_hold;
  desktop().on_hold = [&] {
    target_read = state->target.get().has_value();
    calls_at_hold = host().calls();
  };
  desktop().press_shortcut();
  ASSERT_EQ(target_read, true);
  EXPECT_TRUE(main_visible());
  for (const auto& call : calls_at_hold) EXPECT_EQ(call.find("show_window"), std::string::npos) << call;
}

TEST_F(KeyboardHold, HidingEndsTheHoldWithoutTyping) {
  desktop().press_shortcut();
  launcher::hide_launcher(app());
  EXPECT_FALSE(desktop().keyboard_held);
  EXPECT_EQ(desktop().keyboard_releases, std::vector<bool>{false});
}

TEST_F(KeyboardHold, AnEarlierHoldsTimeLimitLeavesTheNextOneAlone) {
  desktop().press_shortcut();
  desktop().advance(300ms);
  desktop().press_shortcut();  // hides, ending the first hold
  desktop().press_shortcut();  // a second hold
  desktop().advance(300ms);    // past the first hold's limit
  EXPECT_TRUE(desktop().keyboard_held);
  desktop().advance(250ms);
  EXPECT_EQ(desktop().keyboard_releases, (std::vector<bool>{false, true}));
}

TEST_F(KeyboardHold, NeverHeldWhenTheShortcutHidesOrNothingOpens) {
  desktop().press_shortcut();
  launcher::on_main_window_event(app(), "main", platform::WindowEvent::Focused);
  desktop().press_shortcut();  // hides
  EXPECT_FALSE(main_visible());
  EXPECT_FALSE(desktop().keyboard_held);

  fakes::FakeApp bare({"kivo"});
  bare.manage_state();  // no window was created
  launcher::install_shortcut_handler(*bare.app);
  bare.fake.desktop->press_shortcut();
  EXPECT_FALSE(bare.fake.desktop->keyboard_held);
}

TEST_F(KeyboardHold, ARefusedHoldStillOpensTheLauncher) {
  desktop().refuse_hold = true;
  desktop().press_shortcut();
  EXPECT_TRUE(main_visible());
  desktop().advance(1s);
  EXPECT_TRUE(desktop().keyboard_releases.empty());
}

}  // namespace
}  // namespace kivo::launcher_tests
