// Other programs the launcher runs: the package tool it waits for, the installed copy it starts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kivo::platform {

// Why a program run did not give an exit status: it could not be started, or not be waited for.
struct ProcessFailure {
  enum class Step { Start, Wait };
  Step step;
  std::string reason;  // the system's text
};

// How a program run ended: its exit status, or none when a signal stopped it.
using ProcessEnd = std::optional<int>;

// Runs `command` (the program first, looked up on PATH when it holds no "/") with this process's
// environment, less what it set for itself (environment_for_started_programs), and waits for it
// to end.
std::expected<ProcessEnd, ProcessFailure> run_process(std::vector<std::string> command);

// Starts `command` in a session of its own, with the same environment, and does not wait for it;
// the error is the system's text.
std::expected<void, std::string> start_detached_process(std::vector<std::string> command);

// Whether this process runs with the administrator's rights already.
bool running_as_administrator();

}  // namespace kivo::platform
