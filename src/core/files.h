// Files the program keeps by bare entry name inside one of its own folders: the entry-name rule,
// the atomic writer every save goes through, and the whole-file reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace kivo::files {

// 1 to 160 bytes of ASCII letters, digits, "-", "." and "_", not starting with ".".
bool valid_entry_name(std::string_view name);
// The name joined to the folder, or "Invalid cache entry name: {name}".
std::expected<std::filesystem::path, std::string> entry_path(const std::filesystem::path& folder,
                                                             std::string_view name);

// Replaces the entry with `bytes` through a temporary file in the same folder, creating the folder
// first; a reader sees either the old or the new contents, never a mixture.
std::expected<void, std::string> write_atomically(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes);
// The same without the entry-name rule, for names the caller has checked by its own rule.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& folder,
                                                       std::string_view name, std::string_view bytes);

// The same replacement for contents that arrive piece by piece (a download): the folder and the
// temporary are made at the first piece, nothing is in place before commit(), and one dropped
// uncommitted leaves the disk as it found it, the folders it made gone too. Failures read as
// write_file_atomically's.
class FileReplacement {
 public:
  FileReplacement(std::filesystem::path folder, std::string name);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  std::expected<void, std::string> append(std::string_view bytes);
  // Nothing may be appended after, whatever the outcome.
  std::expected<void, std::string> commit();

 private:
  std::expected<void, std::string> start();
  std::string failure_text(const platform::AtomicWriteFailure& failure) const;

  std::filesystem::path folder_;
  std::string name_;
  std::optional<std::filesystem::path> outermost_made_;  // of the folders the start made
  std::optional<platform::AtomicReplacement> replacement_;
  bool committed_ = false;
};

// Read limits of the files the program keeps small (settings, the crash record, system
// descriptions) and of the log files.
inline constexpr std::size_t kSmallFileBytes = std::size_t{1} << 20;
inline constexpr std::size_t kLogFileBytes = std::size_t{16} << 20;

// The whole regular file of at most `max_bytes`; none when it does not exist. A named pipe, a
// device or a folder is an error, never waited on.
std::expected<std::optional<std::string>, std::error_code> read_bytes(const std::filesystem::path& path,
                                                                      std::size_t max_bytes);
// The entry's text; none when the file does not exist; "Could not read {name}: {reason}" otherwise,
// invalid UTF-8 and a file over `max_bytes` included.
std::expected<std::optional<std::string>, std::string> read_file_in_dir(const std::filesystem::path& folder,
                                                                        std::string_view name,
                                                                        std::size_t max_bytes);

// Deletes this program's atomic-write temporaries older than `age` in the folder and, to `depth`
// levels, its sub-folders: the leftovers of writes a kill interrupted.
void remove_stale_temporaries(const std::filesystem::path& folder, std::chrono::seconds age, int depth);

}  // namespace kivo::files
