// The process-wide log: records with a level, a target (the module that wrote them) and a message.
// The installed sink keeps Error, Warn and Info lines whose target starts with "kivo", and the
// page's own lines.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

namespace kivo::log {

enum class Level { Error, Warn, Info, Debug, Trace };

inline constexpr std::string_view kLib = "kivo_lib";
inline constexpr std::string_view kCommands = "kivo_lib::commands";
inline constexpr std::string_view kInsert = "kivo_lib::insert";
inline constexpr std::string_view kShortcut = "kivo_lib::shortcut";
inline constexpr std::string_view kSupport = "kivo_lib::support";
inline constexpr std::string_view kTray = "kivo_lib::tray";
inline constexpr std::string_view kUpdates = "kivo_lib::updates";
// The page's console warnings and errors, passed on by the host.
inline constexpr std::string_view kPage = "page";

bool file_logger_enabled(Level level, std::string_view target);
// "[LEVEL] message\n", invalid UTF-8 replaced so the log always reads back as text.
std::string format_line(Level level, std::string_view message);

// kivo.log opened for appending.
using LogFile = platform::FileHandle;

// Rotates kivo.log (when larger than 1 MiB) and opens it for appending; none when it cannot be opened
// or is not a regular file.
std::optional<LogFile> rotate_and_open_log(const std::filesystem::path& log_dir);

// The sink: every kept line goes to standard error and, when there is one, to the file.
class FileLogger {
 public:
  explicit FileLogger(std::optional<LogFile> file) : file_(std::move(file)) {}
  int fd() const { return file_ ? file_->fd() : -1; }
  void log(Level level, std::string_view target, std::string_view message);

 private:
  std::mutex file_mutex_;
  std::optional<LogFile> file_;
};

// Installs the sink once; later calls leave the first in place. `file` may be absent.
void install_file_logger(std::optional<LogFile> file);
// The installed sink's open log file, for a line written where nothing may be allocated; -1 when none.
int installed_log_fd();

void write(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }

}  // namespace kivo::log
