/*
 * Remembers which thread claimed the main loop, in an atomic so worker threads can compare against
 * it without a lock.
 */
#include "platform/linux/main_thread.h"

#include <atomic>

namespace kivo::platform::linux_desktop {
namespace {

// A default thread id equals no real thread's id, so on_main_thread is false everywhere until the
// claim.
std::atomic<std::thread::id> main_thread{};

}  // namespace

void claim_main_thread() { main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread.load() == std::this_thread::get_id(); }

}  // namespace kivo::platform::linux_desktop
