// The file primitives on POSIX system calls.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace kivo::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// O_NONBLOCK keeps open() from waiting for the other end of a named pipe; a regular file ignores it.
std::expected<FileHandle, std::error_code> open_regular(const std::filesystem::path& path, int flags) {
  FileHandle file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (!file.is_open()) return std::unexpected(last_error());
  struct stat status = {};
  // fstat runs on the descriptor just opened, so the type checks below judge the very file that
  // was opened.
  if (::fstat(file.fd(), &status) != 0) return std::unexpected(last_error());
  // A directory gets its own error, is_a_directory; a pipe, device or socket gets
  // invalid_argument.
  if (S_ISDIR(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return file;
}

// The FileSystem on POSIX calls: reads, writes and getrandom retry when a signal interrupts them,
// and every other failure returns errno as a generic error.
class PosixFileSystem final : public FileSystem {
 public:
  std::expected<FileHandle, std::error_code> open_for_reading(const std::filesystem::path& path) override {
    return open_regular(path, O_RDONLY);
  }

  std::expected<FileHandle, std::error_code> open_for_appending(const std::filesystem::path& path) override {
    // Appending creates a missing file with mode 0644, less the umask.
    return open_regular(path, O_WRONLY | O_APPEND | O_CREAT);
  }

  std::expected<FileHandle, std::error_code> create_for_writing(const std::filesystem::path& path) override {
    // Unlike the two opens above, this one truncates the file and does not check its type.
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644));
    if (!file.is_open()) return std::unexpected(last_error());
    return file;
  }

  std::expected<std::size_t, std::error_code> read_some(const FileHandle& file,
                                                        std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(file.fd(), buffer.data(), buffer.size());
      // A count of 0 means end of file, or an empty buffer.
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(last_error());
    }
  }

  std::expected<std::size_t, std::error_code> write_some(const FileHandle& file,
                                                         std::string_view bytes) override {
    for (;;) {
      const ssize_t written = ::write(file.fd(), bytes.data(), bytes.size());
      // The count may be below bytes.size(); the rest is not retried here.
      if (written >= 0) return static_cast<std::size_t>(written);
      if (errno != EINTR) return std::unexpected(last_error());
    }
  }

  std::error_code sync(const FileHandle& file) override {
    return ::fsync(file.fd()) == 0 ? std::error_code{} : last_error();
  }

  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
  }

  // Fills all eight bytes of the value, looping over short reads from getrandom.
  std::expected<std::uint64_t, std::error_code> secure_random() override {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    for (std::size_t filled = 0; filled < sizeof value;) {
      const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(last_error());
      }
      filled += static_cast<std::size_t>(got);
    }
    return value;
  }
};

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Closes the descriptor it already holds before taking the other one's; self-assignment changes
// nothing.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// The descriptor is marked closed before close runs, so a failed close is never repeated, here or
// by the destructor.
std::error_code FileHandle::close() {
  if (fd_ < 0) return {};
  return ::close(std::exchange(fd_, -1)) == 0 ? std::error_code{} : last_error();
}

// The result is discarded: there is nowhere left to report a failed write to standard error.
void write_to_standard_error(std::string_view line) {
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

// One process-wide instance, made on first use.
FileSystem& system_file_system() {
  static PosixFileSystem system;
  return system;
}

}  // namespace kivo::platform
