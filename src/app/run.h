// The program's entry once the process has started, and the setup step.
#pragma once

#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/credentials.h"
#include "platform/platform.h"

namespace kivo {

class App;

// Builds the context, the platform and the application, then runs the event loop until the
// process exits; returns its exit code.
int run(int argc, char** argv);

// Runs on the main loop once setup has succeeded: a test driver starts its work there.
using StartedHook = std::function<void(App&)>;

// The same with a given platform factory (tests hand in the fake) and, for a driven test program,
// a hook.
int run_with(const std::vector<std::string>& arguments,
             platform::Platform (*make_platform)(const context::AppContext&),
             const StartedHook& started = {});

// The device credential as read from the store (none: signed out), read ahead of setup.
using CredentialRead = std::future<std::optional<credentials::Credentials>>;

// Without a read under way, setup reads the credential itself when it needs it.
std::expected<void, std::string> setup(App& app,
                                       std::optional<CredentialRead> credential_read = std::nullopt);

}  // namespace kivo
