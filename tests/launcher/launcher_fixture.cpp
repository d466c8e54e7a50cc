/*
 * Builds the shared launcher fixture: a fake app with managed state, hidden "main" and "toast"
 * windows and a single 1920 × 1080 monitor at scale 1.
 */
#include "launcher/launcher_fixture.h"

namespace kivo::launcher_tests {

LauncherFixture::LauncherFixture() : state(&fake.manage_state()) {
  for (const char* label : {"main", "toast"}) {
    platform::WindowSpec spec;
    spec.label = label;
    spec.visible = false;
    // Creation must succeed, or later window calls in the tests would act on windows that do not
    // exist.
    EXPECT_TRUE(host().create_window(spec));
  }
  desktop().monitors = {platform::Monitor{{0, 0, 1920, 1080}, 1.0}};
}

std::vector<fakes::EmittedEvent> LauncherFixture::events_named(const std::string& name) const {
  // Returns copies in the order they were emitted.
  std::vector<fakes::EmittedEvent> found;
  for (auto& event : fake.fake.host->events())
    if (event.event == name) found.push_back(event);
  return found;
}

platform::ForegroundWindow LauncherFixture::other_window() {
  // Window and thread id share a value; the thread id only has to be nonzero to count as a target.
  return {.window = 0x1a00007,
          .process_id = 777,
          .thread_id = 0x1a00007,
          .executable_path = "/usr/bin/gedit",
          .window_class = "Gedit"};
}

}  // namespace kivo::launcher_tests
