/*
 * Tests setup and run_with against FakeApp and FakePlatform: first and later starts, the settings
 * file in odd states, left-over temporaries, the two hidden windows, the tray's update item, the
 * failure cases, stored credentials and log rotation. Setup's standard error is captured so its
 * log lines can be matched exactly. emit_to_main's name rule and started_in_background's argument
 * test are checked directly. run_with gets a factory that hands over a prepared FakePlatform
 * through a global, so those fakes are checked from work posted to the main loop or on disk
 * afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/run.h"
#include "core/app.h"
#include "core/events.h"
#include "core/settings.h"
#include "core/state.h"
#include "fakes/fake_platform.h"
#include "service/credentials.h"
#include "updates/updates.h"

namespace kivo {
namespace {

using fakes::FakeApp;

// Reads the file as raw bytes, so a serialized settings text can be compared byte for byte.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Runs setup and returns what it wrote to standard error.
std::string setup_logging(FakeApp& fake, std::expected<void, std::string>& result) {
  // Captures everything setup logs; each capture must be ended by GetCapturedStderr before the
  // next one starts.
  testing::internal::CaptureStderr();
  result = setup(*fake.app);
  return testing::internal::GetCapturedStderr();
}

std::expected<void, std::string> run_setup(FakeApp& fake) {
  // The captured lines are dropped, which keeps the test output quiet for tests that only need the
  // result.
  std::expected<void, std::string> result;
  setup_logging(fake, result);
  return result;
}

void write_settings(const FakeApp& fake, const std::string& text) {
  // The fake's folders start out missing, so the directory is created before the file is written.
  std::filesystem::create_directories(fake.settings_dir());
  std::ofstream(fake.settings_dir() / "settings.json", std::ios::binary) << text;
}

TEST(Setup, FirstStartWritesDefaultsAndEnablesLaunchAtLoginOnce) {
  // A background start: an unpaired device started by hand would open the settings view.
  FakeApp fake({"kivo", "--background"});
  std::expected<void, std::string> result;
  const std::string lines = setup_logging(fake, result);
  ASSERT_TRUE(result.has_value()) << result.error();

  // A first start saves the defaults with the launch-at-login flag set, after switching launch at
  // login on exactly once.
  auto expected = settings::device_settings_default();
  expected.launch_at_login_defaulted = true;
  EXPECT_EQ(read_all(fake.settings_dir() / "settings.json"), settings::serialize_device_settings(expected));
  EXPECT_EQ(fake.fake.launch_at_login->enable_calls, 1);
  // Exactly two lines, in this order, are logged on a first start.
  EXPECT_EQ(lines, "[INFO] launch at login switched on (the default)\n[INFO] desktop app started (v0.1.1)\n");
  EXPECT_TRUE(std::filesystem::is_directory(fake.log_dir()));

  const AppState& state = app_state_of(*fake.app);
  EXPECT_EQ(state.settings.get(), expected);
  EXPECT_EQ(state.settings_dir, fake.settings_dir());
  EXPECT_EQ(state.credential_dir, fake.settings_dir());
  EXPECT_EQ(state.log_dir, fake.log_dir());
  EXPECT_EQ(state.catalogs_dir, fake.local_dir() / "catalogs");
  EXPECT_EQ(state.documents_dir, fake.local_dir() / "documents");
  // The catalogs path is recorded, but setup does not create the folder.
  EXPECT_FALSE(std::filesystem::exists(state.catalogs_dir));
  EXPECT_FALSE(state.target.get() || state.pairing.get() || state.shown_at.get() ||
               state.shortcut_error.get() || state.last_program.get());
  EXPECT_EQ(state.mode.get(), launcher::LauncherMode::Launcher);
  EXPECT_TRUE(needs_pairing(*fake.app));

  // The next start finds the flag and leaves a user's choice alone.
  FakeApp second;
  std::filesystem::create_directories(second.settings_dir());
  // The second copy starts from the first copy's saved file, whose flag is already set, so launch
  // at login is neither switched on nor off.
  std::filesystem::copy_file(fake.settings_dir() / "settings.json", second.settings_dir() / "settings.json");
  ASSERT_TRUE(run_setup(second).has_value());
  EXPECT_EQ(second.fake.launch_at_login->enable_calls, 0);
  EXPECT_EQ(second.fake.launch_at_login->disable_calls, 0);
}

// A named pipe in place of settings.json would block the start for ever; it reads as an unreadable
// file: the defaults, silently, and the pipe is left where it is until a save replaces it.
TEST(Setup, SettingsFileThatIsAPipeGivesTheDefaults) {
  FakeApp fake({"kivo", "--background"});
  std::filesystem::create_directories(fake.settings_dir());
  // Mode 0600 makes a FIFO at the settings path. If setup blocked on opening it for reading, this
  // test would hang instead of failing.
  ASSERT_EQ(::mkfifo((fake.settings_dir() / "settings.json").c_str(), 0600), 0);
  ASSERT_TRUE(run_setup(fake).has_value());
  auto expected = settings::device_settings_default();
  expected.launch_at_login_defaulted = true;
  EXPECT_EQ(app_state_of(*fake.app).settings.get(), expected);
  // After setup the pipe has been replaced by a regular file.
  EXPECT_TRUE(std::filesystem::is_regular_file(fake.settings_dir() / "settings.json"));  // the first save
}

// Temporaries that killed saves left behind go at the next start; a young one may be in use.
TEST(Setup, OldTemporariesOfKilledSavesAreRemoved) {
  FakeApp fake;
  const auto documents = fake.local_dir() / "documents" / "c1" / "d1";
  std::filesystem::create_directories(documents);
  std::filesystem::create_directories(fake.local_dir() / "catalogs");
  std::filesystem::create_directories(fake.settings_dir());
  // The temporaries follow the pattern `.name.N.tmp` in the settings, catalogs and document
  // folders, and each is dated two hours back below.
  const std::vector<std::filesystem::path> old_ones{fake.settings_dir() / ".settings.json.11.tmp",
                                                    fake.local_dir() / "catalogs" / ".index.json.12.tmp",
                                                    documents / ".plan.pdf.13.tmp"};
  // Written just now, so it is younger than the removal age and must survive.
  const auto young = fake.local_dir() / "catalogs" / ".index.json.14.tmp";
  for (const auto& path : old_ones) {
    std::ofstream(path) << "partial";
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  }
  std::ofstream(young) << "in use";
  ASSERT_TRUE(run_setup(fake).has_value());
  for (const auto& path : old_ones) EXPECT_FALSE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(std::filesystem::exists(young));
}

TEST(Setup, FlagAlreadySetLeavesLaunchAtLoginAlone) {
  FakeApp fake;
  auto saved = settings::device_settings_default();
  saved.launch_at_login_defaulted = true;
  // A non-default theme shows that the saved settings are read back whole, not replaced by the
  // defaults.
  saved.theme = settings::Theme::Dark;
  write_settings(fake, settings::serialize_device_settings(saved));
  ASSERT_TRUE(run_setup(fake).has_value());
  EXPECT_EQ(fake.fake.launch_at_login->enable_calls, 0);
  EXPECT_EQ(fake.fake.launch_at_login->disable_calls, 0);
  EXPECT_EQ(app_state_of(*fake.app).settings.get(), saved);
}

TEST(Setup, EnableFailureStillSavesTheFlag) {
  FakeApp fake;
  // Switching on fails, yet the flag is still saved as set, so a later start does not try again.
  fake.fake.launch_at_login->enable_failure = "no autostart folder";
  std::expected<void, std::string> result;
  const std::string lines = setup_logging(fake, result);
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(lines.find("[WARN] could not switch on launch at login: no autostart folder\n"),
            std::string::npos);
  EXPECT_NE(read_all(fake.settings_dir() / "settings.json").find("\"launchAtLoginDefaulted\": true"),
            std::string::npos);
}

TEST(Setup, UnwritableRoamingFolderStillStarts) {
  FakeApp fake;
  std::filesystem::create_directories(fake.temp.path());
  // A regular file named roaming blocks creating the settings folder below it.
  std::ofstream(fake.temp.path() / "roaming") << "a file where the folder should be";
  std::expected<void, std::string> result;
  const std::string lines = setup_logging(fake, result);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_NE(lines.find("[WARN] could not save settings: Could not create cache: "), std::string::npos)
      << lines;
  // Setup still succeeds: launch at login is switched on, the flag is held in memory, and both
  // windows exist, even though saving failed.
  EXPECT_EQ(fake.fake.launch_at_login->enable_calls, 1);
  EXPECT_TRUE(app_state_of(*fake.app).settings.get().launch_at_login_defaulted);
  EXPECT_EQ(fake.fake.host->created_labels(), (std::vector<std::string>{"main", "toast"}));
}

TEST(Setup, DamagedSettingsAreSetAsideAndDefaultsUsed) {
  for (const std::string& damaged :
       std::vector<std::string>{std::string("{\"shortcut\": \"A\", \"shortcut\": \"B\"}"),
                                std::string("{\"theme\": \"caf\xC3\"}"), std::string("{} trailing")}) {
    FakeApp fake;
    write_settings(fake, damaged);
    std::filesystem::create_directories(fake.settings_dir());
    // An older set-aside copy exists and must be overwritten by the newly damaged text.
    std::ofstream(fake.settings_dir() / "settings.invalid.json") << "older";
    std::expected<void, std::string> result;
    const std::string lines = setup_logging(fake, result);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(read_all(fake.settings_dir() / "settings.invalid.json"), damaged);
    EXPECT_NE(lines.find("[WARN] settings.json could not be read ("), std::string::npos) << lines;
    EXPECT_EQ(fake.fake.launch_at_login->enable_calls, 1);  // the defaults: a first start again
    auto expected = settings::device_settings_default();
    expected.launch_at_login_defaulted = true;
    EXPECT_EQ(app_state_of(*fake.app).settings.get(), expected);
  }
}

TEST(Setup, MissingSettingsFileIsNotSetAside) {
  FakeApp fake;
  std::expected<void, std::string> result;
  const std::string lines = setup_logging(fake, result);
  // A file that does not exist is a plain first start: there is no warning and nothing is set
  // aside.
  EXPECT_EQ(lines.find("settings.json could not be read"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(fake.settings_dir() / "settings.invalid.json"));
}

TEST(Setup, CreatesTheTwoHiddenWindowsInOrder) {
  // A background start: an unpaired device started by hand would open the settings view.
  FakeApp fake({"kivo", "--background"});
  ASSERT_TRUE(run_setup(fake).has_value());
  // The main window is created before the toast window, and no other host call is made.
  EXPECT_EQ(fake.fake.host->calls(), (std::vector<std::string>{"create_window main", "create_window toast"}));
  const auto main = fake.fake.host->window("main")->spec;
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Kivo");
  EXPECT_EQ(main.inner_size.width, 560);
  EXPECT_EQ(main.inner_size.height, 420);
  EXPECT_FALSE(main.min_inner_size || main.max_inner_size);
  EXPECT_FALSE(main.resizable || main.decorations || main.visible);
  EXPECT_TRUE(main.always_on_top && main.skip_taskbar && main.shadow && main.focus_on_show &&
              main.activatable);

  const auto toast = fake.fake.host->window("toast")->spec;
  EXPECT_EQ(toast.page, "index.html#/toast");
  EXPECT_EQ(toast.title, "Kivo notice");
  EXPECT_EQ(toast.inner_size.width, 420);
  EXPECT_EQ(toast.inner_size.height, 76);
  // The toast can be resized, but its minimum and maximum sizes equal its size, so it stays 420 ×
  // 76.
  ASSERT_TRUE(toast.min_inner_size && toast.max_inner_size);
  EXPECT_EQ(toast.min_inner_size->width, 420);
  EXPECT_EQ(toast.max_inner_size->height, 76);
  EXPECT_TRUE(toast.resizable && toast.always_on_top && toast.skip_taskbar && toast.shadow);
  // Unlike the main window, the toast neither takes focus when shown nor can be activated.
  EXPECT_FALSE(toast.decorations || toast.visible || toast.focus_on_show || toast.activatable);
  EXPECT_FALSE(fake.fake.host->is_visible("main"));
}

// The tray cannot call the commands itself: setup hands it the installation.
TEST(Setup, TrayUpdateItemRunsTheInstallCommand) {
  FakeApp fake({"kivo", "--background"});
  ASSERT_TRUE(run_setup(fake).has_value());
  ASSERT_TRUE(fake.fake.host->tray_menu_handler);
  testing::internal::CaptureStderr();
  // With nothing downloaded, the tray's update item logs the install error and shows it as a
  // toast.
  fake.fake.host->tray_menu_handler("update");
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines, "[WARN] update install failed: No update has been downloaded yet.\n");
  // drain() is called before the recorded events are read, and exactly one toast:show carries the
  // error text.
  fake.fake.host->drain();
  std::vector<std::string> toasts;
  for (const auto& event : fake.fake.host->events())
    if (event.event == "toast:show") toasts.push_back(event.payload["message"].get<std::string>());
  EXPECT_EQ(toasts, std::vector<std::string>{"No update has been downloaded yet."});
}

TEST(Setup, FailureTable) {
  {
    FakeApp fake;
    fake.fake.host->window_failures["main"] = "no display";
    const auto result = run_setup(fake);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "no display");
    // Creation stops at the first failure, and the host's error text is setup's result.
    EXPECT_EQ(fake.fake.host->calls(), std::vector<std::string>{"create_window main"});  // toast not tried
  }
  {
    FakeApp fake;
    fake.fake.host->window_failures["toast"] = "no display";
    EXPECT_FALSE(run_setup(fake).has_value());
  }
  {
    FakeApp fake;
    fake.fake.folders->local.reset();
    EXPECT_FALSE(run_setup(fake).has_value());
    // Without a local folder, setup fails before AppState is managed.
    EXPECT_FALSE(fake.app->try_state<AppState>());
  }
  {
    FakeApp fake;
    fake.fake.folders->roaming.reset();
    EXPECT_FALSE(run_setup(fake).has_value());
    // Without a roaming folder, setup fails before launch at login is touched.
    EXPECT_EQ(fake.fake.launch_at_login->enable_calls, 0);
  }
  {
    // The updater refuses a release channel that is not https, before any window exists.
    FakeApp fake;
    fake.context.updater = context::release_channel("http://127.0.0.1/linux/latest.json", "key");
    const auto result = run_setup(fake);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The configured updater endpoint must use a secure protocol like `https`.");
    EXPECT_TRUE(fake.fake.host->calls().empty());
    // Updates is already managed when the endpoint check refuses the channel, yet no host call has
    // been made.
    EXPECT_TRUE(fake.app->try_state<updates::Updates>());
  }
}

TEST(Setup, ManagesTheEmptyUpdateState) {
  FakeApp fake;
  ASSERT_TRUE(run_setup(fake).has_value());
  // The default fake context has no updater section. The dump shows the fixed key order and null
  // for a missing version.
  EXPECT_EQ(updates::serialize_update_status(updates::update_status(*fake.app)).dump(),
            R"({"configured":false,"managed":false,"available":false,"version":null})");
}

TEST(Setup, ReadsTheStoredCredentialSilentlyOrCountsAsSignedOut) {
  const credentials::Credentials stored{"dev-1", "secret-token", "u-1", "a@example.com"};
  const auto entry =
      std::make_pair(std::string(credentials::kCredentialService), std::string(credentials::kCredentialUser));
  {
    FakeApp fake;
    fake.fake.credentials->secrets[entry] = credentials::serialize_credentials(stored);
    std::expected<void, std::string> result;
    const std::string lines = setup_logging(fake, result);
    EXPECT_EQ(app_state_of(*fake.app).credentials.get(), stored);
    EXPECT_FALSE(needs_pairing(*fake.app));
    // The stored token never appears in setup's output.
    EXPECT_EQ(lines.find("secret-token"), std::string::npos);
  }
  {
    FakeApp fake;
    // A stored value that is not JSON, a keyring failure and a missing credential store each leave
    // the device signed out, while setup still succeeds.
    fake.fake.credentials->secrets[entry] = "not json";
    ASSERT_TRUE(run_setup(fake).has_value());
    EXPECT_TRUE(needs_pairing(*fake.app));
  }
  {
    FakeApp fake;
    fake.fake.credentials->failure = "the keyring is locked";
    ASSERT_TRUE(run_setup(fake).has_value());
    EXPECT_TRUE(needs_pairing(*fake.app));
  }
  {
    FakeApp fake;
    fake.fake.platform.credentials.reset();
    ASSERT_TRUE(run_setup(fake).has_value());
    EXPECT_TRUE(needs_pairing(*fake.app));
  }
}

TEST(Setup, RotatesTheLogAtStart) {
  FakeApp fake;
  std::filesystem::create_directories(fake.log_dir());
  // A log of 1,048,577 bytes, one past 1 MiB, is moved aside whole as kivo.old.log.
  std::ofstream(fake.log_dir() / "kivo.log", std::ios::binary) << std::string(1'048'577, 'x');
  ASSERT_TRUE(run_setup(fake).has_value());
  EXPECT_EQ(std::filesystem::file_size(fake.log_dir() / "kivo.old.log"), 1'048'577u);
}

TEST(EmitToMain, NameRule) {
  FakeApp fake;
  // Colons, slashes, underscores and UTF-8 letters are allowed. A space, a dot, a quote and an
  // unfinished UTF-8 sequence are refused with the name in the error.
  for (const std::string& name : std::vector<std::string>{"account:changed", "launcher:hidden",
                                                          "sync/request_2", "\xC3\xA9v\xC3\xA9nement"}) {
    EXPECT_TRUE(emit_to_main(*fake.app, name).has_value()) << name;
  }
  for (const std::string& name : std::vector<std::string>{"account changed", "a.b", "a\"b", "caf\xC3"}) {
    const auto sent = emit_to_main(*fake.app, name);
    ASSERT_FALSE(sent.has_value()) << name;
    EXPECT_NE(sent.error().find(name), std::string::npos);
  }
  const auto events = fake.fake.host->events();
  // Only the four accepted names were emitted, each to main with a null payload.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].event, "account:changed");
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_EQ(events[0].label, "main");

  fake.fake.host->emit_failure = "no such window";
  // A host failure is passed through as the error.
  EXPECT_EQ(emit_to_main(*fake.app, "settings:changed").error(), "no such window");
}

TEST(StartedInBackground, WholeArgumentOnly) {
  EXPECT_TRUE(started_in_background({"/usr/bin/kivo", "--background"}));
  EXPECT_FALSE(started_in_background({"/usr/bin/kivo"}));
  // Only an argument equal to --background counts: case, a value suffix or a leading space all
  // fail.
  EXPECT_FALSE(started_in_background({"/usr/bin/kivo", "--Background", "--background=1", " --background"}));
}

// run_with takes a plain factory, so the test hands its fakes over through these.
fakes::FakePlatform* next_platform = nullptr;
// Moves the platform out of the fake, so each FakePlatform serves one run_with, and next_platform
// must be set before every call.
platform::Platform hand_over(const context::AppContext&) { return std::move(next_platform->platform); }

// The platform dies with run_with, so its fakes are checked from inside the loop or through the disk.
TEST(Run, SecondInstanceHandsOverAndExitsBeforeSetup) {
  fakes::TempDir temp;
  fakes::FakePlatform fake;
  fake.folders->local = temp.path() / "local";
  fake.folders->roaming = temp.path() / "roaming";
  // Another copy holds the single-instance channel, so run_with hands over and returns 0 before
  // setup creates any folder.
  fake.single_instance->first = false;
  next_platform = &fake;
  EXPECT_EQ(run_with({"kivo", "--background"}, hand_over), 0);
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "local"));    // no log rotated
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "roaming"));  // no settings written
}

TEST(Run, FirstInstanceConfiguresThenRunsSetupAndTheLoop) {
  fakes::TempDir temp;
  fakes::FakePlatform fake;
  fake.folders->local = temp.path() / "local";
  fake.folders->roaming = temp.path() / "roaming";
  auto* host = fake.host;
  auto* launch_at_login = fake.launch_at_login;
  auto* single_instance = fake.single_instance;
  // Once the loop runs, check what run and setup did, then quit as the page would.
  host->post_to_main([=] {
    EXPECT_EQ(single_instance->claimed_with, std::vector<std::string>{"kivo"});
    EXPECT_TRUE(static_cast<bool>(single_instance->on_second));
    // Launch at login is set up to start this program with --background.
    EXPECT_EQ(launch_at_login->configured_with, std::vector<std::string>{"--background"});
    EXPECT_EQ(host->created_labels(), (std::vector<std::string>{"main", "toast"}));
    fakes::RecordedCall quit("quit");
    ASSERT_TRUE(host->command_handler(quit.call()));
  });
  next_platform = &fake;
  testing::internal::CaptureStderr();
  const int code = run_with({"kivo"}, hand_over);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  // The settings file is written under the roaming folder's app.kivo.desktop directory.
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "roaming" / "app.kivo.desktop" / "settings.json"));
}

}  // namespace
}  // namespace kivo
