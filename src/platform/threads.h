// Threads the standard library cannot shape.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace kivo::platform {

// Runs `job` on a thread of its own with a stack of `stack_bytes` and waits for it to end. The error
// is the system's reason when no such thread can be made.
std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace kivo::platform
