// An App over the fakes with both windows created hidden and one 1920 × 1080 monitor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"

namespace kivo::launcher_tests {

struct LauncherFixture : ::testing::Test {
  LauncherFixture();

  fakes::FakeHost& host() { return *fake.fake.host; }
  fakes::FakeDesktop& desktop() { return *fake.fake.desktop; }
  App& app() { return *fake.app; }
  // Events sent so far with this name.
  std::vector<fakes::EmittedEvent> events_named(const std::string& name) const;
  bool main_visible() const { return fake.fake.host->is_visible("main"); }
  // A window of another program, owned by process 777 running /usr/bin/gedit.
  static platform::ForegroundWindow other_window();

  fakes::FakeApp fake;
  AppState* state;
};

}  // namespace kivo::launcher_tests
