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
std::expected<void, std::string> emit_to_main(App& app, const std::string& event);
bool started_in_background(const std::vector<std::string>& arguments);
bool needs_pairing(App& app);
// "Quit" from the tray or the page: a pending clipboard restore is put back first, then the loop
// ends with exit code 0.
void quit_application(App& app);

}  // namespace kivo
