/*
 * Starts other programs with posix_spawn and this process's environment, less the variables it set
 * for itself. run_process waits for the child and reports its exit status, or none when the child
 * did not exit normally. start_detached_process puts the child in a new session and returns at
 * once.
 */
#include "platform/processes.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/environment.h"

namespace kivo::platform {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// The null-ended array of pointers into `texts` that exec takes for arguments and environment.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child's id, or the system's error number.
std::expected<pid_t, int> spawn(std::vector<std::string> command, bool own_session) {
  // An empty command names no program, so it fails as EINVAL.
  if (command.empty()) return std::unexpected(EINVAL);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const std::string program = command.front();
  auto argv = pointers_to(command);
  auto environment = environment_for_started_programs();
  auto envp = pointers_to(environment);
  pid_t child = 0;
  // A name without '/' is searched on PATH with posix_spawnp; "bin/tool" or "/usr/bin/tool" is
  // used as given. Both spawn functions return the error number instead of setting errno.
  const int failure =
      program.find('/') == std::string::npos
          ? posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv.data(), envp.data())
          : posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) return std::unexpected(failure);
  return child;
}

}  // namespace

std::expected<ProcessEnd, ProcessFailure> run_process(std::vector<std::string> command) {
  const auto child = spawn(std::move(command), false);
  if (!child) return std::unexpected(ProcessFailure{ProcessFailure::Step::Start, errno_text(child.error())});
  int status = 0;
  // Retries while a signal interrupts the wait.
  while (waitpid(*child, &status, 0) < 0)
    if (errno != EINTR) return std::unexpected(ProcessFailure{ProcessFailure::Step::Wait, errno_text(errno)});
  if (WIFEXITED(status)) return ProcessEnd(WEXITSTATUS(status));
  // The child did not exit normally, for example a signal ended it, so there is no exit status.
  return ProcessEnd();
}

std::expected<void, std::string> start_detached_process(std::vector<std::string> command) {
  const auto child = spawn(std::move(command), true);
  if (!child) return std::unexpected(errno_text(child.error()));
  return {};
}

bool running_as_administrator() { return geteuid() == 0; }

}  // namespace kivo::platform
