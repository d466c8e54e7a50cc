/*
 * Tests the launcher's opening, placement, capture of the target window, hiding and focus handling
 * against the shared LauncherFixture. open_launcher records a target (or none) and the showing
 * time in AppState, sizes and places the main window, shows and focuses it, and emits
 * "launcher:open" with the mode and whether there is a target. hide_launcher and window events
 * clear that state again, and app_info reports it to a page that subscribed late. Placement cases
 * derive positions from the pointer, the target's caret or the monitors, and the expected host
 * calls give their exact order.
 */
#include "launcher/launcher.h"

#include <chrono>

#include "commands/commands.h"
#include "launcher/launcher_fixture.h"

namespace kivo::launcher_tests {
namespace {

using namespace std::chrono_literals;
using launcher::LauncherMode;
using platform::WindowEvent;

using LauncherWindow = LauncherFixture;

// The payload "launcher:open" carries, in the key order the page receives it.
nlohmann::ordered_json open_payload(const char* mode, bool has_target) {
  nlohmann::ordered_json payload;
  payload["mode"] = mode;
  payload["hasTarget"] = has_target;
  return payload;
}

TEST(ProgramName, FromTheExecutablePath) {
  // The program name keeps only the last path part, lowercased, with one trailing ".exe" removed
  // in any case: "run.exe.bak" keeps its inner ".exe", ".exe" becomes empty and a bare "exe"
  // stays.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tools\\PuTTY.EXE", "putty"},
      {"D:/apps/Notepad.Exe", "notepad"},
      {"C:\\bin\\run.exe.bak", "run.exe.bak"},
      {".exe", ""},
      {"/usr/bin/GEdit", "gedit"},
      {"exe", "exe"},
      {"", ""},
      {"/opt/Ünï/Tool.EXE", "tool"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(launcher::program_name_from_path(path), name) << path;
}

TEST_F(LauncherWindow, ShortcutOpenCapturesTheTargetAndPlacesThePanelBesideThePointer) {
  desktop().foreground = other_window();
  desktop().pointer_position = platform::PointerPosition{500.7, 300.2};
  launcher::open_launcher(app(), launcher::Capture::Target);

  const auto target = state->target.get();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->program, "gedit");
  EXPECT_EQ(target->window_class, "Gedit");
  EXPECT_EQ(target->process_id, 777u);
  EXPECT_EQ(state->mode.get(), LauncherMode::Launcher);
  // shown_at holds the opening time, which the focus-loss guard measures against.
  EXPECT_EQ(state->shown_at.get(), desktop().now());
  EXPECT_EQ(host().calls(), (std::vector<std::string>{
                                "create_window main", "create_window toast", "resize_window main 560 420",
                                "move_window main 476 312", "show_window main", "focus_window main"}));
  const auto opened = events_named("launcher:open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].payload, open_payload("launcher", true));
  EXPECT_EQ(opened[0].label, "main");
}

// The caret of the captured window is the anchor; the pointer stands in only without one.
TEST_F(LauncherWindow, ThePanelOpensBesideTheTargetsCaretWhenItTellsOne) {
  desktop().foreground = other_window();
  desktop().pointer_position = platform::PointerPosition{500.7, 300.2};
  // 628 plus the 420 px panel height is 1048, 12 px above the caret, so the panel sits above it; x
  // is again 24 px left: 100 - 24 = 76.
  desktop().caret_position = platform::PointerPosition{100.9, 1060};  // near the bottom: flips above
  launcher::open_launcher(app(), launcher::Capture::Target);
  EXPECT_EQ(host().calls().at(3), "move_window main 76 628");

  // No target, no caret: a settings-tray open asks nobody.
  const auto before = host().calls().size();
  // Without capture the pointer is the anchor again, giving the same 476, 312 as the first test.
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  EXPECT_EQ(host().calls().at(before + 1), "move_window main 476 312");
}

TEST_F(LauncherWindow, CaptureRules) {
  struct Case {
    const char* name;
    std::optional<platform::ForegroundWindow> window;
    bool has_target;
  };
  auto own = other_window();
  own.process_id = desktop().own_pid;
  auto unknown_owner = other_window();
  unknown_owner.process_id = 0;
  unknown_owner.executable_path.reset();
  auto no_thread = other_window();
  no_thread.thread_id = 0;
  // Capture rejects the launcher's own process and a thread id of 0, but an owner that cannot be
  // identified still yields a target.
  const Case cases[] = {
      {"no foreground window", std::nullopt, false},
      {"our own window", own, false},
      {"thread id 0", no_thread, false},
      {"owner unknown is still a target", unknown_owner, true},
  };
  for (const auto& c : cases) {
    desktop().foreground = c.window;
    launcher::open_launcher(app(), launcher::Capture::Target);
    EXPECT_EQ(state->target.get().has_value(), c.has_target) << c.name;
    EXPECT_EQ(events_named("launcher:open").back().payload, open_payload("launcher", c.has_target)) << c.name;
  }
  // The last case leaves a target whose program name is empty, since it had no executable path.
  EXPECT_EQ(state->target.get()->program, "");
}

TEST_F(LauncherWindow, OpenWithoutCaptureForgetsTheEarlierTarget) {
  desktop().foreground = other_window();
  launcher::open_launcher(app(), launcher::Capture::Target);
  // An open without capture clears the earlier target rather than keeping it.
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  EXPECT_FALSE(state->target.get());
  EXPECT_EQ(events_named("launcher:open").back().payload, open_payload("launcher", false));
}

TEST_F(LauncherWindow, WithoutPointerOrMonitorThePanelIsCentredOrPlacedOnThePrimary) {
  desktop().monitors = {platform::Monitor{{0, 0, 1920, 1040}, 1.0},
                        platform::Monitor{{1920, 0, 1280, 1024}, 2.0}};
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  // Without a pointer the panel goes on the first monitor, with x centred: (1920 - 560) / 2 = 680.
  EXPECT_EQ(host().window("main")->position->x, 680);
  EXPECT_EQ(host().window("main")->position->y, 260);

  desktop().pointer_position = platform::PointerPosition{2000, 100};  // on the second monitor, scale 2
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  // On the scale 2 monitor the offsets double: 2000 - 48 = 1952 and 100 + 24 = 124.
  EXPECT_EQ(host().window("main")->position->x, 1952);
  EXPECT_EQ(host().window("main")->position->y, 124);

  desktop().monitors.clear();
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  EXPECT_EQ(host().calls().back(), "focus_window main");
  // With no monitors the placement falls back to the host's centring, three calls before the last,
  // followed by show and focus.
  EXPECT_EQ(host().calls()[host().calls().size() - 3], "center_window main");
}

TEST_F(LauncherWindow, SettingsFaceIsCentredAndNeverHasATarget) {
  desktop().foreground = other_window();
  launcher::open_launcher(app(), launcher::Capture::Target);
  launcher::show_settings(app());
  EXPECT_FALSE(state->target.get());
  EXPECT_EQ(state->mode.get(), LauncherMode::Settings);
  EXPECT_EQ(events_named("launcher:open").back().payload, open_payload("settings", false));
  const auto calls = host().calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"resize_window main 680 600", "move_window main 620 240",
                                      "show_window main", "focus_window main"}));
  // launcher_is_visible is false while the settings face is shown, even though the main window is
  // visible.
  EXPECT_FALSE(launcher::launcher_is_visible(app()));
}

TEST_F(LauncherWindow, MissingMainWindowOnlyUpdatesTheState) {
  // This FakeApp has no windows, so opening and hiding only change the state and emit nothing.
  fakes::FakeApp bare;
  auto& bare_state = bare.manage_state();
  bare.fake.desktop->foreground = other_window();
  launcher::open_launcher(*bare.app, launcher::Capture::Target);
  EXPECT_TRUE(bare_state.target.get());
  EXPECT_TRUE(bare.fake.host->events().empty());
  EXPECT_FALSE(launcher::launcher_is_visible(*bare.app));
  launcher::hide_launcher(*bare.app);
  EXPECT_FALSE(bare_state.target.get());
}

TEST_F(LauncherWindow, HideForgetsTheTargetAndTellsThePage) {
  desktop().foreground = other_window();
  launcher::open_launcher(app(), launcher::Capture::Target);
  launcher::hide_launcher(app());
  EXPECT_FALSE(state->target.get());
  EXPECT_FALSE(main_visible());
  const auto hidden = events_named("launcher:hidden");
  ASSERT_EQ(hidden.size(), 1u);
  // "launcher:hidden" carries a null payload and goes to the main window.
  EXPECT_TRUE(hidden[0].payload.is_null());
  EXPECT_EQ(hidden[0].label, "main");
  // Hiding resets the mode to Launcher.
  EXPECT_EQ(state->mode.get(), LauncherMode::Launcher);
  EXPECT_FALSE(launcher::launcher_is_visible(app()));
}

// A page that subscribed after "launcher:open" was sent reads what it missed from app_info.
TEST_F(LauncherWindow, AppInfoTellsALatePageWhichShowingItMissed) {
  const auto missed = [&] {
    const auto info = commands::app_info(app(), nullptr);
    return std::pair{info->at("launcherVisible").get<bool>(), info->at("hasTarget").get<bool>()};
  };
  EXPECT_EQ(missed(), std::pair(false, false));
  desktop().foreground = other_window();
  launcher::open_launcher(app(), launcher::Capture::Target);
  EXPECT_EQ(missed(), std::pair(true, true));
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  EXPECT_EQ(missed(), std::pair(true, false));
  launcher::hide_launcher(app());
  EXPECT_EQ(missed(), std::pair(false, false));
  launcher::show_settings(app());
  // Opening the settings face does not count as showing the launcher for app_info.
  EXPECT_EQ(missed(), std::pair(false, false));
}

TEST_F(LauncherWindow, FocusLossHidesOnlyAfterTheGuard) {
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  desktop().advance(400ms);
  launcher::on_main_window_event(app(), "main", WindowEvent::FocusLost);
  // The guard includes its end: a focus loss exactly 400 ms after showing is ignored, one a
  // nanosecond later hides.
  EXPECT_TRUE(main_visible()) << "exactly 400 ms is still the showing";
  desktop().advance(1ns);
  launcher::on_main_window_event(app(), "main", WindowEvent::FocusLost);
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(events_named("launcher:hidden").size(), 1u);
}

TEST_F(LauncherWindow, FocusLossRightAfterReadyHides) {
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  // Once shown_at has been taken, the guard no longer applies and any focus loss hides at once.
  state->shown_at.take();  // what launcher_ready does
  launcher::on_main_window_event(app(), "main", WindowEvent::FocusLost);
  EXPECT_FALSE(main_visible());
}

TEST_F(LauncherWindow, FocusLossIgnoredInSettingsAndForOtherWindows) {
  launcher::show_settings(app());
  desktop().advance(5s);
  // In the settings face focus loss never hides, even 5 s after showing.
  launcher::on_main_window_event(app(), "main", WindowEvent::FocusLost);
  EXPECT_TRUE(main_visible());
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  desktop().advance(5s);
  // Events from windows other than "main" are ignored, including a close request.
  launcher::on_main_window_event(app(), "toast", WindowEvent::FocusLost);
  launcher::on_main_window_event(app(), "toast", WindowEvent::CloseRequested);
  launcher::on_main_window_event(app(), "main", WindowEvent::Focused);
  EXPECT_TRUE(main_visible());
  EXPECT_TRUE(events_named("launcher:hidden").empty());
}

TEST_F(LauncherWindow, CloseRequestHidesBothFaces) {
  launcher::show_settings(app());
  launcher::on_main_window_event(app(), "main", WindowEvent::CloseRequested);
  EXPECT_FALSE(main_visible());
  launcher::open_launcher(app(), launcher::Capture::Nothing);
  launcher::on_main_window_event(app(), "main", WindowEvent::CloseRequested);
  EXPECT_FALSE(main_visible());
  // Both close requests hide the window, and each emits its own "launcher:hidden".
  EXPECT_EQ(events_named("launcher:hidden").size(), 2u);
}

}  // namespace
}  // namespace kivo::launcher_tests
