// The program's entry once the process has started, and the setup step.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kivo {

class App;

// Builds the context, the platform and the application, then runs the event loop until the
// process exits; returns its exit code.
int run(int argc, char** argv);

// The same with a given platform factory (tests hand in the fake).
int run_with(const std::vector<std::string>& arguments,
             platform::Platform (*make_platform)(const context::AppContext&));

std::expected<void, std::string> setup(App& app);
void on_second_instance(App& app, const std::vector<std::string>& arguments,
                        const std::string& working_folder);
// After the loop: cancels what still runs and waits a moment for it; the process ends with `code`
// right away when some work does not end in that time.
int end_of_run(App& app, int code);

}  // namespace kivo
