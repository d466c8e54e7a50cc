#include "core/files.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/fatal.h"
#include "core/text.h"

namespace kivo::files {
namespace {

constexpr std::size_t kMaxEntryNameBytes = 160;

bool allowed_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

std::string system_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    fatal("the system's secure random source failed");
  }
  return value;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now so that a failing close is seen.
  std::error_code close() {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? std::error_code{} : last_error();
  }

 private:
  int fd_;
};

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code write_and_sync(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) return last_error();
  if (const auto error = write_all(file.get(), bytes)) return error;
  if (::fsync(file.get()) != 0) return last_error();
  return file.close();
}

}  // namespace

bool valid_entry_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxEntryNameBytes || name.front() == '.') return false;
  return std::ranges::all_of(name, allowed_name_char);
}

std::expected<std::filesystem::path, std::string> entry_path(const std::filesystem::path& folder,
                                                             std::string_view name) {
  if (!valid_entry_name(name)) return std::unexpected("Invalid cache entry name: " + std::string(name));
  return folder / std::string(name);
}

std::expected<void, std::string> write_atomically(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes) {
  if (!valid_entry_name(name)) return std::unexpected("Invalid cache entry name: " + std::string(name));
  return write_file_atomically(folder, name, bytes);
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& folder,
                                                       std::string_view name, std::string_view bytes) {
  const auto target = folder / std::string(name);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected("Could not create cache: " + system_text(error));

  const auto temporary = folder / ("." + std::string(name) + "." + std::to_string(random_u64()) + ".tmp");
  error = write_and_sync(temporary, bytes);
  if (!error) std::filesystem::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected("Could not save " + std::string(name) + ": " + system_text(error));
  }
  return {};
}

std::expected<std::optional<std::string>, std::error_code> read_bytes(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(last_error());
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<std::optional<std::string>, std::string> read_file_in_dir(const std::filesystem::path& folder,
                                                                        std::string_view name) {
  const auto path = entry_path(folder, name);
  if (!path) return std::unexpected(path.error());
  const auto bytes = read_bytes(*path);
  const auto failure = [&](const std::string& reason) {
    return std::unexpected("Could not read " + std::string(name) + ": " + reason);
  };
  if (!bytes) return failure(system_text(bytes.error()));
  if (*bytes && !text::is_valid_utf8(**bytes)) return failure("stream did not contain valid UTF-8");
  return *bytes;
}

}  // namespace kivo::files
