// The file primitives every read and save of the program goes through: one owner of an open file,
// the system calls behind an interface the tests can replace, and on top of them the bounded reader
// and the atomic replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kivo::platform {

// An open file, closed when its owner goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  // Closes now, so that a failing close is seen.
  std::error_code close();

 private:
  int fd_ = -1;
};

// The system calls. Opening for reading or appending never blocks (a named pipe, a device) and
// refuses anything but a regular file; write_some and read_some may transfer less than asked.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::expected<FileHandle, std::error_code> open_for_reading(const std::filesystem::path& path) = 0;
  virtual std::expected<FileHandle, std::error_code> open_for_appending(
      const std::filesystem::path& path) = 0;
  // Creates the file or truncates the existing one.
  virtual std::expected<FileHandle, std::error_code> create_for_writing(
      const std::filesystem::path& path) = 0;
  virtual std::expected<std::size_t, std::error_code> read_some(const FileHandle& file,
                                                                std::span<char> buffer) = 0;
  virtual std::expected<std::size_t, std::error_code> write_some(const FileHandle& file,
                                                                 std::string_view bytes) = 0;
  virtual std::error_code sync(const FileHandle& file) = 0;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual std::expected<std::uint64_t, std::error_code> secure_random() = 0;
};

// The system's primitives, or the replacement a test installed.
FileSystem& file_system();
FileSystem& system_file_system();

// Installs a replacement for its lifetime (tests only; not while other threads use files).
class FileSystemOverride {
 public:
  explicit FileSystemOverride(FileSystem& replacement);
  ~FileSystemOverride();
  FileSystemOverride(const FileSystemOverride&) = delete;
  FileSystemOverride& operator=(const FileSystemOverride&) = delete;

 private:
  FileSystem* previous_;
};

// One line to standard error in one call, so that it stays whole; failures are ignored.
void write_to_standard_error(std::string_view line);

// Writes every byte, however few each call takes.
std::error_code write_all(const FileHandle& file, std::string_view bytes);

// The whole regular file, at most `max_bytes` (more is EFBIG); none when it does not exist.
std::expected<std::optional<std::string>, std::error_code> read_regular_file(
    const std::filesystem::path& path, std::size_t max_bytes);

struct AtomicWriteFailure {
  enum class Step { CreateFolder, Write };
  Step step;
  std::error_code error;
};

// folder/name replaced by contents written piece by piece through a temporary file in the same
// folder (made, with the folder, at the start), synced and renamed into place only by commit(): a
// reader sees the old or the new contents, never a mixture. Each full 8 MiB of large contents is
// synced as it is written, so that the disk's flush, which costs as much as the data it carries,
// keeps pace with contents that arrive over time and commit() waits only for the rest. Dropped
// uncommitted, or after a failure, it removes its temporary.
class AtomicReplacement {
 public:
  static std::expected<AtomicReplacement, AtomicWriteFailure> start(const std::filesystem::path& folder,
                                                                    std::string_view name);
  AtomicReplacement(AtomicReplacement&& other) noexcept;
  AtomicReplacement& operator=(AtomicReplacement&&) = delete;
  ~AtomicReplacement();

  std::expected<void, AtomicWriteFailure> append(std::string_view bytes);
  // Nothing may be appended after, whatever the outcome.
  std::expected<void, AtomicWriteFailure> commit();

 private:
  AtomicReplacement(FileSystem& system, FileHandle file, std::filesystem::path temporary,
                    std::filesystem::path target);

  FileSystem* system_;
  FileHandle file_;
  std::filesystem::path temporary_;
  std::filesystem::path target_;
  std::uint64_t written_ = 0;
  bool in_place_ = false;  // committed, or moved from: no temporary of ours is left
};

// Replaces folder/name with `bytes` in one AtomicReplacement.
std::expected<void, AtomicWriteFailure> replace_file_atomically(const std::filesystem::path& folder,
                                                                std::string_view name,
                                                                std::string_view bytes);

// Whether a file name is one of the temporaries above: "." + name + "." + decimal number + ".tmp".
bool is_atomic_write_temporary(std::string_view file_name);

}  // namespace kivo::platform
