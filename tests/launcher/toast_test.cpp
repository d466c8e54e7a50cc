/*
 * Checks show_toast against the fixture's fake host. The call may come from any thread; its window
 * work waits until the host drains its main loop. It then positions the toast window at the bottom
 * centre without focusing it, sends toast:show to that window, and hides it on a timer counted
 * from the latest toast.
 */
#include "launcher/toast.h"

#include <chrono>
#include <thread>

#include "launcher/launcher_fixture.h"

namespace kivo::launcher_tests {
namespace {

using namespace std::chrono_literals;

using Toast = LauncherFixture;

TEST_F(Toast, ShowsAtTheBottomCentreWithoutTakingTheFocus) {
  desktop().monitors = {platform::Monitor{{0, 0, 1920, 1040}, 1.5}};
  // The call runs on another thread and is joined first, so the empty event list shows that
  // nothing happened before drain.
  std::thread([&] {
    launcher::show_toast(app(), "Copied. Paste it with Ctrl+V.", launcher::ToastTone::Info);
  }).join();
  EXPECT_TRUE(host().events().empty()) << "the window work waits for the main loop";
  host().drain();

  const auto toast = host().window("toast");
  EXPECT_TRUE(toast->visible);
  EXPECT_FALSE(toast->focused);
  EXPECT_EQ(toast->position->x, 645);
  EXPECT_EQ(toast->position->y, 854);
  const auto shown = events_named("toast:show");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].label, "toast");
  EXPECT_EQ(shown[0].payload.dump(), R"({"message":"Copied. Paste it with Ctrl+V.","tone":"info"})");
}

// The second toast is shown 3 s after the first and stays visible for 4199 ms. It hides at 4200
// ms, so the hide delay restarts with each new toast.
TEST_F(Toast, ANewerToastPushesTheHidingBack) {
  launcher::show_toast(app(), "first", launcher::ToastTone::Info);
  host().drain();
  desktop().advance(3s);
  launcher::show_toast(app(), "second", launcher::ToastTone::Error);
  host().drain();
  desktop().advance(4199ms);
  EXPECT_TRUE(host().window("toast")->visible) << "the first toast's timer must not hide the second";
  desktop().advance(1ms);
  EXPECT_FALSE(host().window("toast")->visible);
  EXPECT_EQ(events_named("toast:show").back().payload["message"], "second");
}

// With no monitor the toast is shown with no position set. An app without a toast window gets no
// events at all.
TEST_F(Toast, NoMonitorLeavesThePositionAndNoWindowDoesNothing) {
  desktop().monitors.clear();
  launcher::show_toast(app(), "m", launcher::ToastTone::Info);
  host().drain();
  EXPECT_FALSE(host().window("toast")->position.has_value());
  EXPECT_TRUE(host().window("toast")->visible);

  fakes::FakeApp bare;
  launcher::show_toast(*bare.app, "m", launcher::ToastTone::Info);
  bare.fake.host->drain();
  EXPECT_TRUE(bare.fake.host->events().empty());
}

}  // namespace
}  // namespace kivo::launcher_tests
