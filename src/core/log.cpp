/*
 * Filters, formats and routes log records to one process-wide sink. write drops Debug and Trace at
 * once, then hands the record to the installed FileLogger. The logger filters again with
 * file_logger_enabled, formats with format_line, writes to standard error, and then writes to the
 * file that rotate_and_open_log opened, under its own mutex. Until install_file_logger has run,
 * write discards every record. Only the first logger installed is ever used.
 */
#include "core/log.h"

#include <atomic>
#include <cstdint>

#include "core/text.h"

namespace kivo::log {
namespace {

// Rotation needs the size to be strictly above this 1 MiB, so a file of exactly 1,048,576 bytes
// stays in place.
constexpr std::uintmax_t kRotateAbove = 1'048'576;

const char* level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  // Reached only for a value outside the enumerators; such a record is labelled INFO.
  return "INFO";
}

// Installed once and never released: lines may be written until the process ends.
std::atomic<FileLogger*> installed{nullptr};

}  // namespace

bool file_logger_enabled(Level level, std::string_view target) {
  // Debug and Trace never pass here. A target passes when it begins with "kivo" (every kivo_lib::
  // constant does) or is exactly "page".
  const bool important = level == Level::Error || level == Level::Warn || level == Level::Info;
  return important && (target.starts_with("kivo") || target == kPage);
}

std::string format_line(Level level, std::string_view message) {
  return std::string("[") + level_name(level) + "] " + text::replace_invalid_utf8(message) + "\n";
}

std::optional<LogFile> rotate_and_open_log(const std::filesystem::path& log_dir) {
  std::error_code ignored;
  // The error is dropped: if the folder cannot be made, the open below fails and the result is
  // none.
  std::filesystem::create_directories(log_dir, ignored);
  const auto current = log_dir / "kivo.log";
  std::error_code size_error;
  const auto size = std::filesystem::file_size(current, size_error);
  // When the size cannot be read (for example, no kivo.log yet), nothing is rotated. The rename
  // replaces any earlier kivo.old.log, so only one older file is kept. A failed rename is ignored,
  // and the current file keeps growing.
  if (!size_error && size > kRotateAbove) std::filesystem::rename(current, log_dir / "kivo.old.log", ignored);
  auto file = platform::file_system().open_for_appending(current);
  if (!file) return std::nullopt;
  return std::move(*file);
}

void FileLogger::log(Level level, std::string_view target, std::string_view message) {
  if (!file_logger_enabled(level, target)) return;
  const std::string line = format_line(level, message);
  // One call to standard error keeps the line whole there; it needs no lock.
  platform::write_to_standard_error(line);
  // Without a file, the line has already gone to standard error and nothing more is done.
  if (!file_) return;
  // Serialises file writes from concurrent threads so that two lines never interleave in the file.
  std::lock_guard lock(file_mutex_);
  [[maybe_unused]] const auto failure =
      platform::write_all(*file_, line);  // logging reports no failure of its own
}

void install_file_logger(std::optional<LogFile> file) {
  auto* logger = new FileLogger(std::move(file));
  FileLogger* expected = nullptr;
  // A second or racing call finds the slot already taken and deletes its own logger, so the first
  // one stays installed.
  if (!installed.compare_exchange_strong(expected, logger)) delete logger;
}

int installed_log_fd() {
  const FileLogger* logger = installed.load();
  // Gives -1 both when nothing is installed and when the installed logger has no file.
  return logger ? logger->fd() : -1;
}

void write(Level level, std::string_view target, std::string_view message) {
  // Below Info nothing is formatted at all.
  if (level == Level::Debug || level == Level::Trace) return;
  if (FileLogger* logger = installed.load()) logger->log(level, target, message);
}

}  // namespace kivo::log
