/*
 * Tests the update flow end to end against a fake release server and a fake desktop host.
 * check_and_download fetches the manifest, downloads and verifies the package, and stores it as
 * the pending update. It then announces the update through the log, the tray menu and tooltip, an
 * update:ready event and a toast. install_update consumes the pending update whether or not
 * installing succeeds. The UpdateCheck fixture wires one FakeApp to the server before each test.
 * The remaining tests drive run_update_loop with a scripted clock and check check_due and
 * update_targets on their own.
 */
#include "updates/updates.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/update_hooks.h"
#include "commands/commands.h"
#include "core/log.h"
#include "fake_service/tunnelling_proxy.h"
#include "fakes/fake_platform.h"
#include "launcher/tray.h"
#include "updates/release_server.h"

namespace kivo::updates {
namespace {

using fakes::FakeApp;
using testing::kInstallerPath;
using testing::kManifestPath;

// Runs a named command through the real dispatcher, which must accept it. The call is released
// before blocking on its answer, and the answer is unwrapped, so a test gets the command's ok flag
// and value directly.
fakes::Answer call(FakeApp& fake, const std::string& name) {
  fakes::RecordedCall recorded(name);
  EXPECT_TRUE(commands::invoke_dispatcher(*fake.app, recorded.call()));
  recorded.release();
  return recorded.wait_answer().value();
}

class UpdateCheck : public ::testing::Test {
 protected:
  // Order matters: the app must hold the updater section and state before the Updates options,
  // kind and hooks are written into that state.
  void SetUp() override {
    // With no file given, log lines reach stderr, which the tests capture and compare exactly.
    log::install_file_logger(std::nullopt);
    // Giving the app an updater section is what makes status report configured:true; the bare app
    // in WithoutAnUpdaterSectionNothingIsAsked lacks it.
    fake.context.updater = server.section();
    fake.manage_state();
    // These options include the CA file that lets the client trust the fake server;
    // UntrustedCertificateReachesTheCommand removes it.
    updates().options = server.options();
    // Deb makes the copy unmanaged and puts linux-x86_64-deb first among the targets, matching the
    // platform key that the failure cases publish.
    updates().kind = InstallKind::Deb;
    updates().hooks = launcher_update_hooks(*fake.app);
    // A window labelled "toast" and a tray icon exist before any check, so the tray and toast
    // assertions have something to inspect; the results of both creations are ignored.
    platform::WindowSpec toast;
    toast.label = "toast";
    (void)fake.fake.host->create_window(toast);
    (void)launcher::create_tray_icon(*fake.app);
  }

  Updates& updates() { return fake.app->state<Updates>(); }
  // Reads the status stored in app state, as opposed to the value a single check returns.
  std::string status_json() { return serialize_update_status(update_status(*fake.app)).dump(); }
  // Emissions are queued on the host, so tests call drain() before counting events by name.
  std::vector<fakes::EmittedEvent> events(const std::string& name) {
    std::vector<fakes::EmittedEvent> found;
    for (auto& event : fake.fake.host->events())
      if (event.event == name) found.push_back(event);
    return found;
  }
  // Counts every request the fake service has seen since it was last cleared, for any path.
  std::size_t requests() const { return server.service.received().size(); }

  testing::ReleaseServer server;
  FakeApp fake;
};

// Both strings are what a configured, unmanaged copy reports: kNothing with no pending update,
// kReady once 1.2.3 is pending.
constexpr const char* kNothing = R"({"configured":true,"managed":false,"available":false,"version":null})";
constexpr const char* kReady = R"({"configured":true,"managed":false,"available":true,"version":"1.2.3"})";

TEST_F(UpdateCheck, NewerReleaseIsStoredAndAnnounced) {
  server.publish_release("1.2.3");
  ::testing::internal::CaptureStderr();
  const auto checked = check_and_download(*fake.app);
  fake.fake.host->drain();
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_EQ(serialize_update_status(*checked).dump(), kReady);
  EXPECT_EQ(status_json(), kReady);
  EXPECT_EQ(logged, "[INFO] update 1.2.3 downloaded and verified\n");

  const auto& tray = *fake.fake.host->tray;
  // Index 0 must be the update entry and index 2 the open entry, so the menu needs at least three
  // items.
  ASSERT_GE(tray.menu.size(), 3u);
  EXPECT_EQ(tray.menu[0].id, "update");
  EXPECT_EQ(tray.menu[0].text, "Restart to update to 1.2.3");
  EXPECT_EQ(tray.menu[2].id, "open");
  EXPECT_EQ(tray.tooltip, "Kivo: version 1.2.3 is ready to install");

  const auto ready = events("update:ready");
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].payload.dump(), kReady);
  EXPECT_FALSE(ready[0].label.has_value()) << "sent to every window";
  const auto toasts = events("toast:show");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(
      toasts[0].payload.dump(),
      R"({"message":"Kivo 1.2.3 is ready. Choose Restart to update from the Kivo icon.","tone":"info"})");

  // Pending: later checks answer at once, without the network and without a second announcement.
  server.service.clear_received();
  EXPECT_EQ(serialize_update_status(*check_and_download(*fake.app)).dump(), kReady);
  fake.fake.host->drain();
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(events("update:ready").size(), 1u);
}

// The desktop's proxy settings are asked for the manifest's and the package's own addresses (the
// signature comes in the manifest), and both requests go through the proxy they name.
TEST_F(UpdateCheck, ManifestAndPackageGoThroughTheDesktopProxy) {
  testing::TunnellingProxy proxy;
  // The fake desktop proxy lookup answers every query with the tunnelling proxy's address.
  fake.fake.proxy->answer_with(proxy.address());
  server.publish_release("1.2.3");
  const auto checked = check_and_download(*fake.app);
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_EQ(serialize_update_status(*checked).dump(), kReady);
  EXPECT_EQ(fake.fake.proxy->asked(),
            (std::vector<std::string>{server.origin() + kManifestPath, server.origin() + kInstallerPath}));
  const auto tunnels = proxy.requests();
  EXPECT_EQ(tunnels.size(), 2u);
  for (const auto& line : tunnels) EXPECT_EQ(line, "CONNECT " + server.origin().substr(8) + " HTTP/1.1");
  EXPECT_EQ(server.requests_for(kManifestPath), 1u);
  EXPECT_EQ(server.requests_for(kInstallerPath), 1u);
}

TEST_F(UpdateCheck, WithoutAnUpdaterSectionNothingIsAsked) {
  // A separate app with state but no updater section; requests are counted on the fixture's
  // server, which it never contacts.
  FakeApp bare;
  bare.manage_state();
  server.publish_release("1.2.3");
  const auto checked = check_and_download(*bare.app);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(serialize_update_status(*checked).dump(),
            R"({"configured":false,"managed":false,"available":false,"version":null})");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(UpdateCheck, AnMsiCopyNeverChecks) {
  // Msi reports managed:true and makes no request even though a newer release is published.
  updates().kind = InstallKind::Msi;
  server.publish_release("1.2.3");
  const auto checked = check_and_download(*fake.app);
  EXPECT_EQ(serialize_update_status(*checked).dump(),
            R"({"configured":true,"managed":true,"available":false,"version":null})");
  EXPECT_EQ(requests(), 0u);
}

TEST_F(UpdateCheck, TwoChecksAtOnceMakeOneManifestAndOneDownloadRequest) {
  server.publish_release("1.2.3");
  auto slow = testing::reply(200, testing::kPackage);
  slow.delay = std::chrono::milliseconds(200);  // the second check must arrive while the first downloads
  server.service.script("GET", kInstallerPath, slow);
  std::expected<UpdateStatus, std::string> first, second;
  std::thread a([&] { first = check_and_download(*fake.app); });
  std::thread b([&] { second = check_and_download(*fake.app); });
  a.join();
  b.join();
  // Both callers succeed and see kReady, yet each path is fetched once, so the second check joins
  // the first instead of starting its own.
  ASSERT_TRUE(first && second);
  EXPECT_EQ(serialize_update_status(*first).dump(), kReady);
  EXPECT_EQ(serialize_update_status(*second).dump(), kReady);
  EXPECT_EQ(server.requests_for(kManifestPath), 1u);
  EXPECT_EQ(server.requests_for(kInstallerPath), 1u);
}

TEST_F(UpdateCheck, FailuresLeaveNothingPending) {
  // Each case publishes a broken release; the error text names its stage, either checking or
  // downloading a given version.
  const struct {
    const char* name;
    std::function<void()> publish;
    std::string error;
  } cases[] = {
      {"unreachable manifest", [&] { server.service.script("GET", kManifestPath, testing::reply(500)); },
       "Could not check for updates: Could not fetch a valid release JSON from the remote"},
      {"installer missing",
       [&] {
         server.publish_release("1.2.3");
         server.service.script("GET", kInstallerPath, testing::reply(404));
       },
       "Could not download version 1.2.3: Download request failed with status: 404 Not Found"},
      {"signed for another version",
       [&] {
         // The platform entry is signed for 1.2.4 while the manifest announces 1.2.3.
         server.publish(
             {{"version", "1.2.3"}, {"platforms", {{"linux-x86_64-deb", server.target("1.2.4")}}}});
       },
       "Could not download version 1.2.3: The update was signed for version 1.2.4 but the update endpoint "
       "announced version 1.2.3. The endpoint response may have been tampered with to force installing a "
       "different release."},
      {"installer changed after signing",
       [&] {
         // The second target argument makes the package no longer match its signature.
         server.publish(
             {{"version", "1.2.3"}, {"platforms", {{"linux-x86_64-deb", server.target("1.2.3", "other")}}}});
       },
       "Could not download version 1.2.3: The signature verification failed"},
  };
  // The cases run one after another on the same fixture, so each must also leave nothing pending
  // for the next.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    test.publish();
    const auto checked = check_and_download(*fake.app);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), test.error);
    EXPECT_EQ(status_json(), kNothing);
  }
  fake.fake.host->drain();
  EXPECT_TRUE(events("update:ready").empty());
  // A plain "Kivo" tooltip shows that no failure reached the tray.
  EXPECT_EQ(fake.fake.host->tray->tooltip, "Kivo");
}

TEST_F(UpdateCheck, UntrustedCertificateReachesTheCommand) {
  server.publish_release("1.2.3");
  // Without the CA file the server's certificate is not trusted, and the command returns a non-ok
  // answer carrying the check error.
  updates().options.ca_file.reset();
  const auto answer = call(fake, "check_update");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.value.get<std::string>().starts_with("Could not check for updates: ")) << answer.value;
}

TEST_F(UpdateCheck, EqualVersionNeedsNoDownload) {
  // A release equal to the running version is not newer, so neither the download nor any
  // announcement happens.
  server.publish_release("0.1.1");
  EXPECT_EQ(serialize_update_status(*check_and_download(*fake.app)).dump(), kNothing);
  EXPECT_EQ(server.requests_for(kInstallerPath), 0u);
  fake.fake.host->drain();
  EXPECT_TRUE(events("update:ready").empty());
  EXPECT_TRUE(events("toast:show").empty());
}

TEST_F(UpdateCheck, TrayWithoutMainStillStoresAndAnnounces) {
  // With no tray, storing, logging, the event and the toast still happen.
  fake.fake.host->tray.reset();
  server.publish_release("1.2.3");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(check_and_download(*fake.app).has_value());
  fake.fake.host->drain();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[INFO] update 1.2.3 downloaded and verified\n");
  EXPECT_EQ(status_json(), kReady);
  EXPECT_EQ(events("update:ready").size(), 1u);
  EXPECT_EQ(events("toast:show").size(), 1u);
}

TEST_F(UpdateCheck, TrayFailureIsLoggedAndTheRestFollows) {
  server.publish_release("1.2.3");
  // The tray update fails with this message; it is logged as a warning and the event and toast
  // still follow.
  fake.fake.host->tray_failure = "the panel went away";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(check_and_download(*fake.app).has_value());
  fake.fake.host->drain();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[INFO] update 1.2.3 downloaded and verified\n"
            "[WARN] could not add the update to the tray menu: the panel went away\n");
  EXPECT_EQ(events("update:ready").size(), 1u);
  EXPECT_EQ(events("toast:show").size(), 1u);
}

TEST_F(UpdateCheck, InstallTakesThePendingUpdateOnce) {
  ::testing::internal::CaptureStderr();
  // With nothing pending, install fails at once and logs nothing.
  auto nothing = install_update(*fake.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing pending logs nothing";
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error(), "No update has been downloaded yet.");

  server.publish_release("1.2.3");
  ASSERT_TRUE(check_and_download(*fake.app).has_value());
  fake.fake.host->drain();
  updates().kind = InstallKind::Unknown;  // this copy cannot install a package: the install fails
  ::testing::internal::CaptureStderr();
  const auto failed = install_update(*fake.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[INFO] installing update 1.2.3\n");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Update failed: ")) << failed.error();
  // The failed install has still consumed the pending update, so the status returns to kNothing
  // and the command finds nothing to install.
  EXPECT_EQ(status_json(), kNothing);
  const auto again = call(fake, "install_update");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "No update has been downloaded yet.");

  // The tray no longer offers what is gone.
  fake.fake.host->drain();
  EXPECT_EQ(fake.fake.host->tray->menu.front().id, "open");
  EXPECT_EQ(fake.fake.host->tray->tooltip, "Kivo");
  // No exit code means the failed install never made the app exit.
  EXPECT_FALSE(fake.fake.host->exit_code().has_value());
}

// The loop's clock: each sleep moves the time on by the sleep, unless the test scripted where the
// clock reads after the next sleeps; it stops the loop when the script is done.
class ScriptedClock final : public LoopClock {
 public:
  // Thrown from sleep to break out of run_update_loop, which otherwise never returns.
  struct Done {};
  // Clock ticks per second: 10'000'000, so one tick is 100 ns.
  static constexpr std::int64_t kSecond = 10'000'000;

  explicit ScriptedClock(std::vector<std::optional<std::int64_t>> after_sleeps)
      : after_sleeps_(std::move(after_sleeps)) {}
  std::int64_t now() override { return now_; }
  void sleep(std::chrono::seconds duration) override {
    slept.push_back(duration.count());
    // The sleep is recorded before the script is checked. With seven scripted entries, the loop
    // therefore records eight sleeps and throws on the eighth.
    if (next_ == after_sleeps_.size()) throw Done{};
    const auto scripted = after_sleeps_[next_++];
    // An unscripted entry advances the clock by the sleep, for example 60 s becomes 600'000'000
    // ticks.
    now_ = scripted ? *scripted : now_ + duration.count() * kSecond;
  }

  std::vector<std::int64_t> slept;

 private:
  std::vector<std::optional<std::int64_t>> after_sleeps_;
  std::size_t next_ = 0;
  std::int64_t now_ = 1'700'000'000 * kSecond;
};

TEST(UpdateLoop, Schedule) {
  constexpr std::int64_t s = ScriptedClock::kSecond;
  const std::int64_t start = 1'700'000'000 * s + 60 * s;  // the first check's start
  // The seven entries set the clock after each sleep: 60 s, 600 s later, start+21'599 s,
  // start+21'600 s, start+21'601 s, then back to start+100 s and start+200 s. The callback records
  // clock.now() at each check.
  ScriptedClock clock({std::nullopt, std::nullopt, start + 21'599 * s, start + 21'600 * s, start + 21'601 * s,
                       start + 100 * s, start + 200 * s});
  std::vector<std::int64_t> checks;
  EXPECT_THROW(run_update_loop(clock, [&] { checks.push_back(clock.now()); }), ScriptedClock::Done);
  // First at 60 s; 600 s later not due; not at 6 h - 1 s; at 6 h; not again just after; the
  // clock set back before the last start makes the next wake-up check.
  EXPECT_EQ(checks, (std::vector<std::int64_t>{start, start + 21'600 * s, start + 100 * s}));
  // The first wait is 60 s and every later wait is 600 s, whether or not a check ran.
  EXPECT_EQ(clock.slept, (std::vector<std::int64_t>{60, 600, 600, 600, 600, 600, 600, 600}));
}

TEST(UpdateLoop, CheckIsDue) {
  // kCheckInterval is compared directly with clock ticks; the Schedule test's 21'600 s gap is the
  // same six hours.
  constexpr std::int64_t six_hours = kCheckInterval;
  EXPECT_TRUE(check_due(std::nullopt, 0));
  EXPECT_FALSE(check_due(1000, 1000));
  EXPECT_FALSE(check_due(1000, 1000 + six_hours - 1));
  EXPECT_TRUE(check_due(1000, 1000 + six_hours));
  // A current time earlier than the last check counts as due, which covers a clock set back.
  EXPECT_TRUE(check_due(1000, 999));
}

TEST(UpdateTargets, DebianCopyTriesItsKindFirst) {
  // A Debian copy asks for its package-specific target before the generic one; an Unknown copy has
  // only the generic target.
  EXPECT_EQ(update_targets(InstallKind::Deb), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(update_targets(InstallKind::Unknown), std::vector<std::string>{"linux-x86_64"});
}

}  // namespace
}  // namespace kivo::updates
