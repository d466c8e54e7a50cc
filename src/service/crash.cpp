#include "service/crash.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <ranges>
#include <vector>

#include "core/app.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/log.h"
#include "core/state.h"

namespace kivo::crash {
namespace {

constexpr const char* kUnknownPlace = "at an unknown place";
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Fixed at installation, so the signal handler needs neither allocation nor a lock.
std::string record_path;
std::string unknown_place_record;
std::terminate_handler previous_terminate = nullptr;

std::string thread_name() {
  if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) return "main";
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "unnamed";
  return name;
}

// Creates the record unless one is waiting; only async-signal-safe calls.
void write_record_once(const char* bytes, std::size_t length) {
  const int fd = open(record_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written <= 0) break;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  close(fd);
}

void record_crash(const std::string& location, std::string_view message) {
  log::error(log::kSupport,
             "crashed in thread " + thread_name() + " " + location + ": " + std::string(message));
  const std::string record = reports::serialize_crash_record(
      reports::build_error_report("crash", "panic", std::nullopt, {location}));
  write_record_once(record.data(), record.size());
}

void on_fatal_signal(int signal_number) {
  static constexpr char kLine[] = "[ERROR] crashed on a fatal signal\n";
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  write_record_once(unknown_place_record.data(), unknown_place_record.size());
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void on_terminate() {
  std::string message = "uncaught exception";
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      message += ": " + std::string(error.what());
    } catch (...) {
    }
  }
  record_crash(kUnknownPlace, message);
  if (previous_terminate) previous_terminate();
  std::abort();
}

}  // namespace

std::string location_text(std::string_view file, std::uint_least32_t line, std::uint_least32_t column) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= file.size(); ++at) {
    if (at == file.size() || file[at] == '/' || file[at] == '\\') {
      pieces.push_back(file.substr(start, at - start));
      start = at + 1;
    }
  }
  const std::size_t first = pieces.size() > 3 ? pieces.size() - 3 : 0;
  std::string joined;
  for (std::size_t i = first; i < pieces.size(); ++i) {
    if (i > first) joined += "/";
    joined += pieces[i];
  }
  return "at " + joined + ":" + std::to_string(line) + ":" + std::to_string(column);
}

void install_crash_hook(const std::filesystem::path& log_dir) {
  record_path = (log_dir / "crash.json").string();
  unknown_place_record = reports::serialize_crash_record(
      reports::build_error_report("crash", "panic", std::nullopt, {kUnknownPlace}));
  set_fatal_hook([](std::string_view message, const std::source_location& where) {
    const bool known = where.file_name() != nullptr && where.file_name()[0] != '\0';
    record_crash(known ? location_text(where.file_name(), where.line(), where.column()) : kUnknownPlace,
                 message);
  });
  previous_terminate = std::set_terminate(&on_terminate);
  struct sigaction action = {};
  action.sa_handler = &on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kFatalSignals) sigaction(signal_number, &action, nullptr);
}

std::optional<reports::ErrorReport> take_previous_crash_record(const std::filesystem::path& log_dir) {
  const auto text = files::read_file_in_dir(log_dir, "crash.json");
  if (!text || !*text) return std::nullopt;
  std::error_code ignored;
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
