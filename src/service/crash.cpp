/*
 * Records a crash at most once per process to crash.json in the log directory, and reports it on
 * the next start. install_crash_hook must run first: it sets the record path that record_crash
 * writes to, and it wires three routes into it, the fatal hook, std::terminate and the platform's
 * fatal-signal handlers. Those handlers get a line and a record built up front. On the next run,
 * report_previous_crash takes the file, removes it, rebuilds the report, logs it and hands it to
 * the sender.
 */
#include "service/crash.h"

#include <exception>
#include <ranges>
#include <vector>

#include "core/app.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/crash_signals.h"

namespace kivo::crash {
namespace {

// The location given when no place is known: an uncaught exception, a fatal signal, or a fatal()
// call whose source location has no file name.
constexpr const char* kUnknownPlace = "at an unknown place";

// Fixed at installation.
std::string record_path;
std::terminate_handler previous_terminate = nullptr;

// Uses record_path as set by install_crash_hook; before that it is empty.
void record_crash(const std::string& location, std::string_view message) {
  log::error(log::kSupport, "crashed in thread " + platform::current_thread_name() + " " + location + ": " +
                                std::string(message));
  const std::string record = reports::serialize_crash_record(
      reports::build_error_report("crash", "panic", std::nullopt, {location}));
  platform::create_file_once(record_path.c_str(), record.data(), record.size());
}

void on_terminate() {
  std::string message = "uncaught exception";
  // Rethrowing the exception in flight is the only way to reach its what(); an exception not
  // derived from std::exception leaves the message as "uncaught exception".
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      message += ": " + std::string(error.what());
    } catch (...) {
    }
  }
  record_crash(kUnknownPlace, message);
  // Chains to the handler that was installed before; the abort covers a previous handler that
  // returns, and having none.
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

std::string location_text(std::string_view file, std::uint_least32_t line, std::uint_least32_t column) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs up to and including file.size(), so the piece after the last separator is pushed too;
  // both "/" and "\" split.
  for (std::size_t at = 0; at <= file.size(); ++at) {
    if (at == file.size() || file[at] == '/' || file[at] == '\\') {
      pieces.push_back(file.substr(start, at - start));
      start = at + 1;
    }
  }
  // For "/home/u/src/service/crash.cpp" the pieces are "", "home", "u", "src", "service",
  // "crash.cpp", so the text becomes "at src/service/crash.cpp:12:5"; with three pieces or fewer,
  // all are kept.
  const std::size_t first = pieces.size() > 3 ? pieces.size() - 3 : 0;
  std::string joined;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (i > first) joined += "/";
    joined += pieces[i];
  }
  return "at " + joined + ":" + std::to_string(line) + ":" + std::to_string(column);
}

void install_crash_hook(const std::filesystem::path& log_dir, int log_fd) {
  record_path = (log_dir / "crash.json").string();
  set_fatal_hook([](std::string_view message, const std::source_location& where) {
    const bool known = where.file_name() != nullptr && where.file_name()[0] != '\0';
    record_crash(known ? location_text(where.file_name(), where.line(), where.column()) : kUnknownPlace,
                 message);
  });
  // Keeps the previous handler so on_terminate can chain to it.
  previous_terminate = std::set_terminate(&on_terminate);
  // The signal's log line and record are serialized here, ahead of any signal, so the handler is
  // given bytes that are already prepared.
  platform::install_fatal_signal_handlers({
      .line = log::format_line(log::Level::Error, "crashed on a fatal signal"),
      .log_fd = log_fd,
      .record_path = record_path,
      .record = reports::serialize_crash_record(
          reports::build_error_report("crash", "panic", std::nullopt, {kUnknownPlace})),
  });
}

std::optional<reports::ErrorReport> take_previous_crash_record(const std::filesystem::path& log_dir) {
  const auto text = files::read_file_in_dir(log_dir, "crash.json", files::kSmallFileBytes);
  // No file, or nothing read from it: no report.
  if (!text || !*text) return std::nullopt;
  std::error_code ignored;
  // Removed before parsing, so a record that fails to parse is still gone by the next start; a
  // failed removal is ignored.
  std::filesystem::remove(log_dir / "crash.json", ignored);
  const auto stored = reports::parse_crash_record(**text);
  if (!stored) return std::nullopt;
  return reports::build_error_report("crash", stored->name, std::nullopt, stored->frames);
}

void report_previous_crash(App& app) {
  auto report = take_previous_crash_record(app_state_of(app).log_dir);
  if (!report) return;
  log::warn(log::kLib, "the previous run stopped unexpectedly: " + reports::format_error_report(*report));
  reports::send_error_report(app, std::move(*report));
}

}  // namespace kivo::crash
