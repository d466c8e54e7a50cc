// What the program reads of the running system, and the mark it leaves on a downloaded file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::platform {

class System {
 public:
  virtual ~System() = default;
  // The text of the system's release file (os-release); none when it is missing or unreadable.
  virtual std::optional<std::string> release_text() = 0;
  // The processor architecture as the kernel names it ("x86_64", "aarch64"...).
  virtual std::string architecture() = 0;
  // The name the user gave the machine through the environment (COMPUTERNAME), even when empty;
  // none when it is unset.
  virtual std::optional<std::string> name_variable() = 0;
  // The text of the machine's host name file, untrimmed; none when it is missing.
  virtual std::optional<std::string> host_name_text() = 0;
  // Tells the desktop the file came from `origin` (on Linux the freedesktop origin attribute). The
  // error is the system's text, e.g. where the file system keeps no extended attributes.
  virtual std::expected<void, std::string> mark_downloaded(const std::filesystem::path& file,
                                                           std::string_view origin) = 0;
};

}  // namespace kivo::platform
