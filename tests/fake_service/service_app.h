// The fake App with its state's client pointed at the loopback fake service.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/commands.h"
#include "core/state.h"
#include "fake_service/fake_service.h"
#include "fakes/fake_platform.h"
#include "service/api.h"

namespace kivo::testing {

class ServiceAppTest : public ::testing::Test {
 protected:
  ServiceAppTest() : state(fake.manage_state()) {
    // Loopback traffic must not go through a proxy set in the environment.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    api::ClientOptions options;
    options.base_address = service.base_address();
    options.ca_file = service.ca_file();
    state.http = api::HttpClient::create(options).value();
  }

  void sign_in(const std::string& token = "device-token") {
    state.credentials.set(credentials::Credentials{"dev-1", token, "uid-1", "a@example.test"});
  }
  App& app() { return *fake.app; }
  std::vector<fakes::EmittedEvent> events_named(const std::string& name) const {
    std::vector<fakes::EmittedEvent> found;
    for (auto& event : fake.fake.host->events()) {
      if (event.event == name) found.push_back(event);
    }
    return found;
  }

  FakeService service;
  fakes::FakeApp fake;
  AppState& state;
};

}  // namespace kivo::testing
