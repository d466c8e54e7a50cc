// The launcher in the real program, seen from its pages: the shortcut over another program's window
// sends "launcher:open" with a target, a toast shows without taking the focus, and a shortcut held
// by another client at start-up sends "shortcut:error". Runs under with_display.sh; the probe
// program lies beside this one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "app/run.h"
#include "commands/commands.h"
#include "core/app.h"
#include "core/state.h"
#include "launcher/launcher.h"
#include "launcher/placement.h"
#include "launcher/shortcut.h"
#include "launcher/toast.h"
#include "page_harness.h"

// Last: the X headers define names (None, Status, True) the ones above use.
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace kivo {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

struct Harness {
  App* app = nullptr;
  platform::Host* host = nullptr;
  fs::path probe;
  fs::path insert_probe;
};
Harness harness;

using desktop_test::pump_until;

Json run_in(const std::string& label, const std::string& body) { return desktop_test::run_in(label, body); }

// Starts recording every payload of `event` in the page of `label` into window.__seen[event].
void record(const std::string& label, const std::string& event) {
  ASSERT_EQ(run_in(label, "window.__seen = window.__seen || {}; window.__seen['" + event +
                              "'] = [];"
                              "await window.__KIVO_HOST__.listen('" +
                              event + "', (p) => window.__seen['" + event + "'].push(p)); return true;"),
            true);
}

Json seen(const std::string& label, const std::string& event) {
  return run_in(label, "return window.__seen['" + event + "'];");
}

Json wait_seen(const std::string& label, const std::string& event) {
  Json payloads = Json::array();
  pump_until([&] {
    payloads = seen(label, event);
    return payloads.is_array() && !payloads.empty();
  });
  return payloads;
}

std::string shell(const std::string& command) {
  gchar* out = nullptr;
  g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
  std::string text = out ? out : "";
  g_free(out);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void spawn(const std::string& command) { g_spawn_command_line_async(command.c_str(), nullptr); }

// Presses ("+name") and releases ("-name") of keys by their keysym names, sent through the test
// server extension on this process's display connection and flushed.
void send_keys(std::initializer_list<std::string_view> keys) {
  Display* display = gdk_x11_get_default_xdisplay();
  for (const std::string_view key : keys) {
    const std::string name(key.substr(1));
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(name.c_str())), key[0] == '+',
                      CurrentTime);
  }
  XSync(display, False);
}

// Says `window` is the active one, as the window manager does.
void set_active_window(unsigned long window) {
  Display* display = gdk_x11_get_default_xdisplay();
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                  XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
  XSync(display, False);
}

unsigned long main_window_id() {
  return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(desktop_test::toplevel("main"))));
}

// Starts a probe window titled `name` and a number of its own, so that a repeated run never finds
// the last run's window while its own maps and takes the focus; answers its id, or "" in vain.
std::string spawn_own_window(const std::string& name) {
  static int windows = 0;
  const std::string title = name + " " + std::to_string(++windows);
  spawn(harness.probe.string() + " window '" + title + "'");
  std::string found;
  pump_until([&] {
    found = shell("xdotool search --name '^" + title + "$'");
    return !found.empty();
  });
  return found;
}

class LauncherHost : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* label : {"main", "toast"}) ASSERT_TRUE(desktop_test::wait_for_page(*harness.app, label));
  }
};

TEST_F(LauncherHost, ShortcutOverAnotherProgramOpensWithATargetAndToggles) {
  record("main", "launcher:open");
  record("main", "launcher:hidden");
  spawn(harness.probe.string() + " window 'probe target'");
  ASSERT_TRUE(pump_until([] { return !shell("xdotool search --name '^probe target$'").empty(); }));
  shell("xdotool search --name '^probe target$' windowactivate --sync");
  shell("xdotool key alt+k");
  const Json opened = wait_seen("main", "launcher:open");
  ASSERT_EQ(opened.size(), 1u) << opened.dump();
  EXPECT_EQ(opened[0], (Json{{"hasTarget", true}, {"mode", "launcher"}}));
  EXPECT_EQ(harness.app->state<AppState>().target.get()->program, "kivo_launcher_probe");
  EXPECT_TRUE(pump_until([] { return shell("xdotool getactivewindow getwindowname") == "Kivo"; }));

  shell("xdotool key alt+k");
  EXPECT_EQ(wait_seen("main", "launcher:hidden").size(), 1u);
  EXPECT_FALSE(launcher::launcher_is_visible(*harness.app));
}

// The shortcut, then "abc" typed at once, from this process, while our loop waits: the letters are
// on their way before the press is read, and no other program's start-up eats into the time the
// keyboard may be held. Answers what the focused field of the launcher holds then, and where the
// launcher and the focus were, for a failure.
struct Typed {
  Json query;
  std::string state;
};

Typed letters_typed_right_behind_the_shortcut() {
  send_keys({"+Alt_L", "+k", "-k", "-Alt_L", "+a", "-a", "+b", "-b", "+c", "-c"});
  Typed typed;
  pump_until([&] {
    typed.query =
        run_in("main", "const e = document.activeElement; return e && 'value' in e ? e.value : null;");
    return typed.query == "abc";
  });
  typed.state = std::string("the launcher is ") +
                (launcher::launcher_is_visible(*harness.app) ? "shown" : "hidden") + ", the focus on \"" +
                shell("xdotool getwindowfocus getwindowname") + "\", the page focused on " +
                run_in("main", "return document.activeElement?.tagName ?? null;").dump();
  launcher::hide_launcher(*harness.app);
  return typed;
}

TEST_F(LauncherHost, LettersTypedRightBehindTheShortcutReachTheSearchBox) {
  spawn(harness.probe.string() + " window 'typing target'");
  ASSERT_TRUE(pump_until([] { return !shell("xdotool search --name '^typing target$'").empty(); }));
  shell("xdotool search --name '^typing target$' windowactivate --sync");
  const Typed typed = letters_typed_right_behind_the_shortcut();
  EXPECT_EQ(typed.query, "abc") << typed.state;
}

// WebKit hands GTK back a key press its page left alone, having told the view to let its next press
// pass; GTK drops a press for a hidden window. Here the page, held in an alert, answers the Alt of
// the shortcut that hides the launcher only once the launcher is gone: the next opening must still
// get its first letter.
TEST_F(LauncherHost, AKeyAnsweredAfterTheLauncherHidCostsTheNextOpeningNoLetter) {
  const std::string found = spawn_own_window("late answer target");
  ASSERT_FALSE(found.empty());
  shell("xdotool windowactivate --sync " + found);
  launcher::open_launcher(*harness.app, launcher::Capture::Target);
  auto& desktop = *harness.app->platform().desktop;
  ASSERT_TRUE(pump_until([&] {
    const auto focused = desktop.foreground_window();
    return focused && focused->process_id == desktop.own_process_id() &&
           run_in("main", "return document.activeElement?.tagName === 'INPUT';") == true;
  }));

  // Lives as long as the signal handlers and the script's answer may come; a repeated run starts
  // afresh.
  struct HeldPage {
    WebKitScriptDialog* alert = nullptr;
    int presses = 0;
    bool answered = false;
  };
  static HeldPage page;
  page = {};
  WebKitWebView* view = desktop_test::page_view("main");
  const gulong on_dialog = g_signal_connect(
      view, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
        page.alert = webkit_script_dialog_ref(dialog);
        return TRUE;
      }),
      nullptr);
  const gulong on_press =
      g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         ++page.presses;
                         return FALSE;
                       }),
                       nullptr);
  desktop_test::run_script("main", "alert('held'); return true;",
                           [](bool, const std::string&) { page.answered = true; });
  const bool held = pump_until([] { return page.alert != nullptr; });
  if (held) {
    send_keys({"+Alt_L"});
    EXPECT_TRUE(pump_until([] { return page.presses == 1; }));
    send_keys({"+k", "-k", "-Alt_L"});
    EXPECT_TRUE(pump_until([] { return !harness.host->is_visible("main"); }));
    webkit_script_dialog_close(page.alert);
    webkit_script_dialog_unref(page.alert);
  }
  g_signal_handler_disconnect(view, on_dialog);
  g_signal_handler_disconnect(view, on_press);
  ASSERT_TRUE(held);
  ASSERT_TRUE(pump_until([] { return page.answered; }));
  // This answer comes behind the page's answer to the Alt press.
  ASSERT_EQ(run_in("main", "return true;"), true);
  // The focus the hidden launcher had reverts to its frame and then to no window until the window
  // manager gives it to the target again: the server drops keys typed before, the shortcut's too.
  ASSERT_TRUE(pump_until([&] {
    const auto focused = desktop.foreground_window();
    return focused && focused->window == std::stoull(found);
  }));

  const Typed typed = letters_typed_right_behind_the_shortcut();
  EXPECT_EQ(typed.query, "abc") << typed.state;
}

// The launcher may have the keyboard back before the shortcut key is up: its release then goes to
// the launcher, never to the shortcut's grab. The next press still counts, and leaves no key down
// (a press taken for auto-repeat would keep the keyboard frozen with Alt held).
TEST_F(LauncherHost, ShortcutKeyReleasedAfterTheHoldEndedStillCounts) {
  record("main", "launcher:open");
  record("main", "launcher:hidden");
  spawn(harness.probe.string() + " window 'release target'");
  ASSERT_TRUE(pump_until([] { return !shell("xdotool search --name '^release target$'").empty(); }));
  shell("xdotool search --name '^release target$' windowactivate --sync");
  send_keys({"+Alt_L", "+k"});
  const bool opened = !wait_seen("main", "launcher:open").empty();
  // The handler that sent it has taken the hold: end it now, with the key still down.
  harness.app->platform().desktop->release_keyboard(platform::HeldKeys::Replay);
  send_keys({"-k", "-Alt_L"});
  ASSERT_TRUE(opened);
  send_keys({"+Alt_L", "+k", "-k", "-Alt_L"});
  EXPECT_FALSE(wait_seen("main", "launcher:hidden").empty());
  EXPECT_FALSE(launcher::launcher_is_visible(*harness.app));
  EXPECT_TRUE(pump_until([] { return harness.app->platform().input->held_modifiers() == 0; }));
}

// The work area is kept between openings, not read at each: a window that reserves a strip at the
// top of the screen, and gives it back, changes it for the next placement all the same.
TEST_F(LauncherHost, TheWorkAreaFollowsTheStripsWindowsReserve) {
  auto& desktop = *harness.app->platform().desktop;
  const auto before = desktop.primary_monitor();
  ASSERT_TRUE(before);
  const std::string found = spawn_own_window("strut");
  ASSERT_FALSE(found.empty());
  const auto top_is = [&](std::int32_t top) {
    return pump_until([&] {
      const auto monitor = desktop.primary_monitor();
      return monitor && monitor->work_area.y == top;
    });
  };
  shell("xprop -id " + found + " -f _NET_WM_STRUT 32c -set _NET_WM_STRUT 0,0,40,0");
  EXPECT_TRUE(top_is(before->work_area.y + 40));
  shell("xprop -id " + found + " -remove _NET_WM_STRUT");
  EXPECT_TRUE(top_is(before->work_area.y));
}

// The window manager's word can lag behind the keyboard's focus, as it does while it is still
// focusing the launcher: keys typed now reach the focused window, so that one is the foreground.
TEST_F(LauncherHost, TheForegroundWindowIsTheOneKeysReach) {
  const std::string found = spawn_own_window("focus target");
  ASSERT_FALSE(found.empty());
  shell("xdotool windowactivate --sync " + found);
  set_active_window(main_window_id());
  const auto foreground = harness.app->platform().desktop->foreground_window();
  set_active_window(std::stoul(found));
  ASSERT_TRUE(foreground);
  EXPECT_EQ(foreground->window, std::stoull(found));
}

// From a focused window's hiding until the window manager focuses the next one the focus names no
// window, while the window manager's word still names the window it left; keys reach that one no
// more, so it is no foreground.
TEST_F(LauncherHost, NoWindowIsTheForegroundWhileTheFocusNamesNone) {
  const std::string found = spawn_own_window("no focus target");
  ASSERT_FALSE(found.empty());
  Display* display = gdk_x11_get_default_xdisplay();
  for (const ::Window focus : {static_cast<::Window>(None), static_cast<::Window>(PointerRoot)}) {
    shell("xdotool windowactivate --sync " + found);
    set_active_window(main_window_id());
    XSetInputFocus(display, focus, RevertToNone, CurrentTime);
    XSync(display, False);
    const auto foreground = harness.app->platform().desktop->foreground_window();
    EXPECT_FALSE(foreground && foreground->window == main_window_id()) << "focus " << focus;
  }
  shell("xdotool windowactivate --sync " + found);
}

TEST_F(LauncherHost, ToastShowsWithoutTakingTheFocus) {
  record("toast", "toast:show");
  shell("xdotool search --name '^probe target$' windowactivate --sync");
  std::thread([] {
    launcher::show_toast(*harness.app, "Copied to the clipboard.", launcher::ToastTone::Info);
  }).join();
  const Json shown = wait_seen("toast", "toast:show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (Json{{"message", "Copied to the clipboard."}, {"tone", "info"}}));
  EXPECT_TRUE(pump_until([] { return harness.host->is_visible("toast"); }));
  EXPECT_EQ(shell("xdotool getactivewindow getwindowname"), "probe target");
}

TEST_F(LauncherHost, ShortcutHeldByAnotherClientAtStartUp) {
  record("main", "shortcut:error");
  record("main", "launcher:open");
  const fs::path grab_output = fs::path(std::getenv("HOME")) / "grab.out";
  spawn("sh -c \"exec " + harness.probe.string() + " grab ctrl+alt+j >" + grab_output.string() + "\"");
  ASSERT_TRUE(pump_until([&] { return shell("cat " + grab_output.string()) == "grabbed"; }));
  harness.app->state<AppState>().settings.with([](auto& settings) { settings.shortcut = "Ctrl+Alt+J"; });
  launcher::register_startup_shortcut(*harness.app);
  EXPECT_EQ(wait_seen("main", "shortcut:error").size(), 1u);
  EXPECT_EQ(wait_seen("main", "launcher:open").back(), (Json{{"hasTarget", false}, {"mode", "settings"}}));
  const Json info = run_in("main", "return await window.__KIVO_HOST__.invoke('app_info', {});");
  EXPECT_EQ(info.value("shortcutError", ""), "That shortcut is already used by another app.") << info.dump();
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}

// The main window as the X server has it, read by another client.
Geometry main_geometry() {
  const std::string id = shell("xdotool search --onlyvisible --name '^Kivo$'");
  if (id.empty() || id.find('\n') != std::string::npos) return {};
  Geometry g;
  std::istringstream lines(shell("xdotool getwindowgeometry --shell " + id));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// The settings view's size must never stay on the launcher, whether the view was still shown or
// already hidden: every opening is 560 x 420 beside the pointer.
TEST_F(LauncherHost, LauncherTakesItsSizeAndPlaceAfterTheSettingsView) {
  const auto monitor = harness.app->platform().desktop->primary_monitor();
  ASSERT_TRUE(monitor);
  const Geometry settings{launcher::settings_position(*monitor).x, launcher::settings_position(*monitor).y,
                          680, 600};
  for (int round = 0; round < 20; ++round) {
    launcher::show_settings(*harness.app);
    Geometry seen;
    ASSERT_TRUE(pump_until([&] { return (seen = main_geometry()) == settings; }))
        << "round " << round << ": " << seen;
    if (round % 2 == 1) {
      launcher::hide_launcher(*harness.app);
      ASSERT_TRUE(pump_until([] { return !harness.host->is_visible("main"); }));
    }
    const launcher::Point pointer{150 + round * 37, 120 + round * 29};
    shell("xdotool mousemove " + std::to_string(pointer.x) + " " + std::to_string(pointer.y));
    launcher::open_launcher(*harness.app, launcher::Capture::Nothing);
    const auto place = launcher::launcher_position(*monitor, pointer);
    const Geometry expected{place.x, place.y, 560, 420};
    EXPECT_TRUE(pump_until([&] { return (seen = main_geometry()) == expected; }, std::chrono::seconds(5)))
        << "round " << round << ": " << seen << ", expected " << expected;
    launcher::hide_launcher(*harness.app);
    ASSERT_TRUE(pump_until([] { return !harness.host->is_visible("main"); }));
  }
}

// Waits until `done` holds while the loop stands still, as a busy one does: GTK reads none of the
// server's events meanwhile.
bool wait_without_the_loop(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A loop that reads the server's events late gets the focus loss of a hiding only after the launcher
// was shown again and has the focus back: it was the earlier showing's, and this one stays.
TEST_F(LauncherHost, AFocusLossReadAfterTheNextShowingLeavesTheLauncherShown) {
  auto& desktop = *harness.app->platform().desktop;
  const auto launcher_focused = [&] {
    const auto focused = desktop.foreground_window();
    return focused && focused->process_id == desktop.own_process_id();
  };
  const std::string found = spawn_own_window("late focus target");
  ASSERT_FALSE(found.empty());
  shell("xdotool windowactivate --sync " + found);
  GtkWindow* main = desktop_test::toplevel("main");
  launcher::open_launcher(*harness.app, launcher::Capture::Nothing);
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(main) && launcher_focused(); }));

  int focused_again = 0;
  const gulong on_focus_in =
      g_signal_connect(main, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer count) {
                         ++*static_cast<int*>(count);
                         return FALSE;
                       }),
                       &focused_again);
  Display* display = gdk_x11_get_default_xdisplay();
  launcher::hide_launcher(*harness.app);
  XFlush(display);
  const bool left = wait_without_the_loop([&] { return !launcher_focused(); });
  launcher::open_launcher(*harness.app, launcher::Capture::Nothing);
  XFlush(display);
  const bool back = left && wait_without_the_loop(launcher_focused);
  // As long after the showing as a busy loop takes: its own guard against the focus changes of the
  // showing itself is over, as once the page has answered.
  harness.app->state<AppState>().shown_at.set(std::nullopt);
  // GTK reads the loss first, then the focus the window manager gave back.
  const bool read = pump_until([&] { return focused_again > 0 || !harness.host->is_visible("main"); });
  g_signal_handler_disconnect(main, on_focus_in);
  ASSERT_TRUE(left);
  ASSERT_TRUE(back);
  ASSERT_TRUE(read);
  EXPECT_TRUE(harness.host->is_visible("main"));
  launcher::hide_launcher(*harness.app);
  ASSERT_TRUE(pump_until([] { return !harness.host->is_visible("main"); }));
}

// Every insert hides the launcher from its task while the page, the toasts and the timers keep the
// main loop busy; each must arrive, in order, and the process must live through all of them.
TEST_F(LauncherHost, ThreeHundredInsertsThroughTheBridge) {
  const fs::path received = fs::path(std::getenv("HOME")) / "stress.txt";
  spawn(harness.insert_probe.string() + " window " + received.string());
  std::string found;
  ASSERT_TRUE(pump_until([&] {
    found = shell("xdotool search --name '^Kivo insert probe$'");
    return !found.empty();
  }));
  const std::uint64_t window = std::stoull(found);
  shell("xdotool windowactivate --sync " + found);
  std::string expected;
  for (int round = 0; round < 300; ++round) {
    launcher::open_launcher(*harness.app, launcher::Capture::Nothing);
    harness.app->state<AppState>().target.set(launcher::InsertTarget{"probe", "Probe", window, 0, window});
    // Every tenth text holds a line break, so it is pasted through the clipboard.
    const std::string text = round % 10 == 9 ? "p\n" : std::string(1, static_cast<char>('a' + round % 26));
    expected += text;
    const Json outcome =
        run_in("main",
               "return await window.__KIVO_HOST__.invoke('insert_text', {text: " + Json(text).dump() + "});");
    ASSERT_EQ(outcome.value("result", ""), "inserted") << "round " << round << ": " << outcome.dump();
    // The target fetches a paste from the clipboard in its own time; the next text typed must not
    // overtake it, so each insertion has arrived before the next one starts.
    std::string held;
    ASSERT_TRUE(pump_until([&] {
      std::ifstream in(received, std::ios::binary);
      held.assign(std::istreambuf_iterator<char>(in), {});
      return held == expected;
    })) << "round "
        << round << ": " << held;
  }
}

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  platform::prepare_process_environment();
  ::testing::InitGoogleTest(&argc, argv);
  harness.probe = fs::path(argv[0]).parent_path() / "kivo_launcher_probe";
  harness.insert_probe = fs::path(argv[0]).parent_path() / "kivo_insert_probe";
  const auto home = desktop_test::make_home("kivo-launcher-host");
  const context::AppContext context = context::build_context(commands::command_names());
  platform::Platform platform = platform::make_desktop_platform(context);
  App app(platform, context, {"kivo", "--background"});
  harness.app = &app;
  harness.host = platform.host.get();
  launcher::install_shortcut_handler(app);
  platform.host->set_command_handler(
      [&](platform::CommandCall& call) { return commands::invoke_dispatcher(app, call); });
  platform.host->set_window_event_handler([&](const std::string& label, platform::WindowEvent event) {
    launcher::on_main_window_event(app, label, event);
  });
  const int code = desktop_test::run_tests_after_setup(app);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return code;
}
