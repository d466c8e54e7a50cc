#include "core/fatal.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/log.h"

namespace kivo {
namespace {

std::mutex hook_mutex;
FatalHook installed_hook;
std::atomic<bool> failing{false};

}  // namespace

void set_fatal_hook(FatalHook hook) {
  std::lock_guard lock(hook_mutex);
  installed_hook = std::move(hook);
}

void fatal(std::string_view message, std::source_location where) {
  // A failure inside the hook or the logger must not recurse: the second one aborts at once.
  if (!failing.exchange(true)) {
    log::error(log::kLib, message);
    FatalHook hook;
    {
      std::lock_guard lock(hook_mutex);
      hook = installed_hook;
    }
    if (hook) hook(message, where);
  }
  std::abort();
}

}  // namespace kivo
