// The launcher in the real program, seen from its pages: the shortcut over another program's window
// sends "launcher:open" with a target, a toast shows without taking the focus, and a shortcut held
// by another client at start-up sends "shortcut:error". Runs under with_display.sh; the probe
// program lies beside this one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/run.h"
#include "commands/commands.h"
#include "core/app.h"
#include "core/state.h"
#include "launcher/launcher.h"
#include "launcher/shortcut.h"
#include "launcher/toast.h"
#include "page_harness.h"
#include "platform/linux/host.h"

namespace kivo {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

struct Harness {
  App* app = nullptr;
  platform::linux_desktop::LinuxHost* host = nullptr;
  fs::path probe;
};
Harness harness;

using desktop_test::pump_until;

Json run_in(const std::string& label, const std::string& body) {
  return desktop_test::run_in(*harness.host, label, body);
}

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

class LauncherHost : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* label : {"main", "toast"})
      ASSERT_TRUE(pump_until([&] {
        return run_in(label, "return document.readyState === 'complete' && !!window.__KIVO_HOST__;") == true;
      }));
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

TEST_F(LauncherHost, LettersTypedRightBehindTheShortcutReachTheSearchBox) {
  spawn(harness.probe.string() + " window 'typing target'");
  ASSERT_TRUE(pump_until([] { return !shell("xdotool search --name '^typing target$'").empty(); }));
  shell("xdotool search --name '^typing target$' windowactivate --sync");
  // One command, run while our loop waits: the letters are on their way before the press is read.
  shell("xdotool key alt+k type --delay 5 abc");
  Json query;
  pump_until([&] {
    query = run_in("main", "const e = document.activeElement; return e && 'value' in e ? e.value : null;");
    return query == "abc";
  });
  EXPECT_EQ(query, "abc");
  launcher::hide_launcher(*harness.app);
}

TEST_F(LauncherHost, ToastShowsWithoutTakingTheFocus) {
  record("toast", "toast:show");
  shell("xdotool search --name '^probe target$' windowactivate --sync");
  std::thread([] { launcher::show_toast(*harness.app, "Copied to the clipboard.", "info"); }).join();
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

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  ::testing::InitGoogleTest(&argc, argv);
  harness.probe = fs::path(argv[0]).parent_path() / "kivo_launcher_probe";
  const auto home = desktop_test::make_home("kivo-launcher-host");
  const context::AppContext context = context::build_context();
  platform::Platform platform = platform::make_desktop_platform(context);
  App app(platform, context, {"kivo", "--background"});
  harness.app = &app;
  harness.host = dynamic_cast<platform::linux_desktop::LinuxHost*>(platform.host.get());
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
