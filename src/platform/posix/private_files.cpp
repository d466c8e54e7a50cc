/*
 * Creates a private temporary folder and new files that only this user can read: mkdtemp makes the
 * folder with mode 0700, and the file opens with O_EXCL and O_NOFOLLOW at mode 0600.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <string>

#include "platform/files.h"

namespace kivo::platform {

std::expected<std::filesystem::path, std::error_code> create_private_folder(std::string_view prefix) {
  std::error_code error;
  auto base = std::filesystem::temp_directory_path(error);
  // If the system's temporary folder cannot be found, /tmp is used.
  if (error) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return std::unexpected(std::error_code(errno, std::generic_category()));
  return std::filesystem::path(pattern);
}

std::expected<void, std::error_code> write_new_private_file(const std::filesystem::path& path,
                                                            std::string_view bytes) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return std::unexpected(std::error_code(errno, std::generic_category()));
  const auto written = write_all(file, bytes);
  const auto closed = file.close();
  // Close is always attempted; a write error is reported ahead of a close error.
  if (written) return std::unexpected(written);
  if (closed) return std::unexpected(closed);
  return {};
}

}  // namespace kivo::platform
