// The variables this process sets in its own environment at start-up, for libraries that read them
// once, and the environment of the programs it starts, which go without them.
#pragma once

#include <string>
#include <vector>

namespace kivo::platform {

// Sets `name` to `value` unless the environment holds it already: the user's value wins, an empty
// one too. Returns whether it set it. Only before any thread starts: the C library's environment
// must not change while another thread may read it.
bool set_for_this_process(const char* name, const char* value);

// The names set_for_this_process set, in the order it set them.
const std::vector<std::string>& variables_set_for_this_process();

// "NAME=value" for each variable of this process's environment but those it set for itself, so a
// program it starts sees the session as the user left it.
std::vector<std::string> environment_for_started_programs();

}  // namespace kivo::platform
