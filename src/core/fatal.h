// The one path for broken invariants: log the failure, let the crash hook record it, abort.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace kivo {

// Runs before the process aborts, once; installed by setup when the crash record is wired in.
using FatalHook = std::function<void(std::string_view message, const std::source_location& where)>;
void set_fatal_hook(FatalHook hook);

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace kivo
