#include "core/app.h"

#include <algorithm>
#include <thread>

namespace kivo {

App::App(platform::Platform& platform, const context::AppContext& context, std::vector<std::string> arguments)
    : platform_(platform),
      context_(context),
      arguments_(std::move(arguments)),
      tasks_("tasks", std::max(2u, std::thread::hardware_concurrency())),
      blocking_("blocking", 4) {}

bool started_in_background(const std::vector<std::string>& arguments) {
  return std::ranges::find(arguments, "--background") != arguments.end();
}

}  // namespace kivo
