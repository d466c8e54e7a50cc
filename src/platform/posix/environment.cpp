/*
 * Tracks the environment variables this process set for itself, so that started programs do not
 * inherit them. A name is set and recorded only when it was unset, so a value the user supplied is
 * kept and passed on.
 */
#include "platform/environment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kivo::platform {
namespace {

std::vector<std::string>& names_set() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool set_for_this_process(const char* name, const char* value) {
  if (std::getenv(name) || setenv(name, value, 0) != 0) return false;
  names_set().emplace_back(name);
  return true;
}

const std::vector<std::string>& variables_set_for_this_process() { return names_set(); }

std::vector<std::string> environment_for_started_programs() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const auto& names = names_set();
    // An entry without '=' is compared whole, since find then gives npos.
    if (std::ranges::find(names, text.substr(0, text.find('='))) == names.end()) entries.emplace_back(text);
  }
  return entries;
}

}  // namespace kivo::platform
