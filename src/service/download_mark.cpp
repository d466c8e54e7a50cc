/*
 * Marks a downloaded file's origin: on Linux through the setxattr call, and for Windows by handing
 * back the fixed text of its Zone.Identifier stream.
 */
#include "service/download_mark.h"

#include <sys/xattr.h>

#include <cerrno>
#include <system_error>

namespace kivo::documents {

std::expected<void, std::string> write_download_mark(const std::filesystem::path& file,
                                                     std::string_view origin) {
  if (::setxattr(file.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) == 0) return {};
  // errno is read at once, before any other call can overwrite it.
  const std::error_code error(errno, std::generic_category());
  return std::unexpected(error.message() + " (os error " + std::to_string(error.value()) + ")");
}

std::string_view zone_identifier_stream() {
  return "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n";
}

}  // namespace kivo::documents
