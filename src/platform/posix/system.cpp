/*
 * Reads system facts from files under /etc, from the environment and from uname, and marks
 * downloads with an extended attribute.
 */
#include "platform/posix/system.h"

#include <sys/utsname.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/files.h"

namespace kivo::platform::posix {
namespace {

// Both files are a line or a few: anything larger is not what they should hold.
constexpr std::size_t kLargestFactFile = std::size_t{64} * 1024;

std::optional<std::string> read_text_file(const char* path) {
  auto bytes = read_regular_file(path, kLargestFactFile);
  // An error and a missing value both give none.
  if (!bytes || !*bytes) return std::nullopt;
  return std::move(**bytes);
}

class PosixSystem : public System {
 public:
  std::optional<std::string> release_text() override { return read_text_file("/etc/os-release"); }

  std::optional<std::string> name_variable() override {
    // An empty value still counts as set.
    const char* value = std::getenv("COMPUTERNAME");
    if (!value) return std::nullopt;
    return std::string(value);
  }

  std::string architecture() override {
    utsname names{};
    // A failed uname or an empty machine name gives "unknown", so the answer is never empty.
    if (::uname(&names) != 0 || names.machine[0] == '\0') return "unknown";
    return names.machine;
  }

  std::optional<std::string> host_name_text() override { return read_text_file("/etc/hostname"); }

  std::expected<void, std::string> mark_downloaded(const std::filesystem::path& file,
                                                   std::string_view origin) override {
    // Uses the attribute user.xdg.origin.url and stores the origin's bytes as given, without a
    // terminator.
    if (::setxattr(file.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) == 0) return {};
    const std::error_code error(errno, std::generic_category());
    // The system's message with the number appended, as "<message> (os error <n>)".
    return std::unexpected(error.message() + " (os error " + std::to_string(error.value()) + ")");
  }
};

}  // namespace

std::unique_ptr<System> make_system() { return std::make_unique<PosixSystem>(); }

}  // namespace kivo::platform::posix
