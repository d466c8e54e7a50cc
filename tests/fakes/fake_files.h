// The system's file primitives with faults a test can switch on: short writes, failing writes, a
// failing sync or rename. Installed for its lifetime.
#pragma once

#include <cstddef>
#include <optional>
#include <system_error>

#include "platform/files.h"

namespace kivo::fakes {

// Forwards every call to the platform's system_file_system(), adding the faults switched on in its
// public fields; reads, opens and secure_random pass through untouched.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  // Hands itself to the override member, which installs it for as long as this object lives.
  FaultyFileSystem() : override_(*this) {}

  // With a limit, each write passes on at most that many bytes, e.g. 25 bytes with a limit of 10
  // writes 10, so the caller must loop.
  std::size_t max_write_chunk = 0;  // 0: whole writes
  std::optional<std::errc> write_error;
  std::optional<std::errc> sync_error;
  std::optional<std::errc> rename_error;
  // Counts every write_some call, failed ones included.
  std::size_t write_calls = 0;

  std::expected<platform::FileHandle, std::error_code> open_for_reading(
      const std::filesystem::path& path) override {
    return real().open_for_reading(path);
  }
  std::expected<platform::FileHandle, std::error_code> open_for_appending(
      const std::filesystem::path& path) override {
    return real().open_for_appending(path);
  }
  std::expected<platform::FileHandle, std::error_code> create_for_writing(
      const std::filesystem::path& path) override {
    return real().create_for_writing(path);
  }
  std::expected<std::size_t, std::error_code> read_some(const platform::FileHandle& file,
                                                        std::span<char> buffer) override {
    return real().read_some(file, buffer);
  }
  std::expected<std::size_t, std::error_code> write_some(const platform::FileHandle& file,
                                                         std::string_view bytes) override {
    ++write_calls;
    // A write error returns before any byte reaches the real file.
    if (write_error) return std::unexpected(std::make_error_code(*write_error));
    if (max_write_chunk > 0 && bytes.size() > max_write_chunk) bytes = bytes.substr(0, max_write_chunk);
    return real().write_some(file, bytes);
  }
  std::error_code sync(const platform::FileHandle& file) override {
    // A set sync or rename error is returned without calling the real operation.
    if (sync_error) return std::make_error_code(*sync_error);
    return real().sync(file);
  }
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (rename_error) return std::make_error_code(*rename_error);
    return real().rename(from, to);
  }
  std::expected<std::uint64_t, std::error_code> secure_random() override { return real().secure_random(); }

 private:
  static platform::FileSystem& real() { return platform::system_file_system(); }
  platform::FileSystemOverride override_;
};

}  // namespace kivo::fakes
