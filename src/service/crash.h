// The crash record: written once when the process stops on a broken invariant, an uncaught
// exception or a fatal signal, and reported by the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "service/error_reports.h"

namespace kivo {
class App;
}

namespace kivo::crash {

// "at " + the last three pieces of the path + ":line:column".
std::string location_text(std::string_view file, std::uint_least32_t line, std::uint_least32_t column);

// Wires the record into fatal(), std::terminate and SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. A
// fatal signal writes its line to standard error and to `log_fd` (the open kivo.log, or -1).
void install_crash_hook(const std::filesystem::path& log_dir, int log_fd);

// Reads crash.json and deletes it at once; the rebuilt report when the text was a record.
std::optional<reports::ErrorReport> take_previous_crash_record(const std::filesystem::path& log_dir);
// The start-up step: logs the previous run's record and hands it to the sender.
void report_previous_crash(App& app);

}  // namespace kivo::crash
