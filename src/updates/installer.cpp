#include "updates/installer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "platform/deployment.h"
#include "platform/private_files.h"
#include "platform/processes.h"

namespace kivo::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDebianMagic = "!<arch>\ndebian-binary";
constexpr std::string_view kMsiMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kZipEntryMagic = "PK\x03\x04";
constexpr std::size_t kZipHeaderSize = 30;

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool has_extension(std::string_view name, std::string_view extension) {
  if (name.size() <= extension.size() || name[name.size() - extension.size() - 1] != '.') return false;
  return std::ranges::equal(name.substr(name.size() - extension.size()), extension,
                            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Walks the local headers in order; an entry whose size is deferred to a data descriptor ends the walk.
std::optional<std::pair<std::string, WindowsInstaller>> first_zip_installer(std::string_view bytes) {
  std::size_t at = 0;
  while (at + kZipHeaderSize <= bytes.size() && bytes.substr(at, 4) == kZipEntryMagic) {
    const auto flags = little_endian(bytes, at + 6, 2);
    const auto compressed = little_endian(bytes, at + 18, 4);
    const auto name_size = little_endian(bytes, at + 26, 2);
    const auto extra_size = little_endian(bytes, at + 28, 2);
    if (at + kZipHeaderSize + name_size > bytes.size()) return std::nullopt;
    const std::string name(bytes.substr(at + kZipHeaderSize, name_size));
    if (has_extension(name, "exe")) return std::pair{name, WindowsInstaller::SetupProgram};
    if (has_extension(name, "msi")) return std::pair{name, WindowsInstaller::MsiPackage};
    if (flags & 0x08) return std::nullopt;
    at += kZipHeaderSize + name_size + extra_size + compressed;
  }
  return std::nullopt;
}

// A fresh folder only this user can enter; removed with its contents when done.
class PrivateFolder {
 public:
  static std::expected<PrivateFolder, std::string> create() {
    auto path = platform::create_private_folder("kivo-update-");
    if (!path) return std::unexpected("the temporary folder could not be created: " + path.error().message());
    return PrivateFolder(std::move(*path));
  }
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

std::expected<void, std::string> run_package_tool(std::vector<std::string> command, bool through_pkexec) {
  const auto ended = platform::run_process(std::move(command));
  if (!ended) {
    const bool waiting = ended.error().step == platform::ProcessFailure::Step::Wait;
    return std::unexpected(std::string(waiting ? "the package tool could not be watched: "
                                               : "the package tool could not be started: ") +
                           ended.error().reason);
  }
  const platform::ProcessEnd status = *ended;
  if (status == 0) return {};
  if (through_pkexec && status == 126)
    return std::unexpected(std::string("the administrator's password was not given"));
  if (through_pkexec && status == 127)
    return std::unexpected(std::string("the administrator's permission was refused"));
  if (status) return std::unexpected("the package tool failed with exit status " + std::to_string(*status));
  return std::unexpected(std::string("the package tool was stopped"));
}

}  // namespace

std::expected<WindowsInstallerChoice, std::string> windows_installer_kind(std::string_view bytes) {
  if (bytes.starts_with("MZ")) return WindowsInstallerChoice{WindowsInstaller::SetupProgram, std::nullopt};
  if (bytes.starts_with(kMsiMagic)) return WindowsInstallerChoice{WindowsInstaller::MsiPackage, std::nullopt};
  if (!bytes.starts_with(kZipEntryMagic))
    return std::unexpected(std::string("the update is not a known installer kind"));
  const auto entry = first_zip_installer(bytes);
  if (!entry) return std::unexpected(std::string("the update archive holds no exe or msi installer"));
  return WindowsInstallerChoice{entry->second, entry->first};
}

bool is_debian_package(std::string_view bytes) { return bytes.starts_with(kDebianMagic); }

DebInstall deb_install_plan() {
  if (auto install = platform::deployment_overrides().package_install)
    return {std::move(install->command), std::move(install->installed_program)};
  DebInstall plan;
  plan.installed_program = "/usr/bin/kivo";
  plan.command = platform::running_as_administrator() ? std::vector<std::string>{"dpkg", "-i"}
                                                      : std::vector<std::string>{"pkexec", "dpkg", "-i"};
  return plan;
}

std::expected<void, std::string> install_package(InstallKind kind, std::string_view bytes,
                                                 const DebInstall& plan) {
  if (kind != InstallKind::Deb)
    return std::unexpected(std::string(
        "this copy of Kivo was not installed from its Debian package, so it cannot install updates itself; "
        "install the new version by hand"));
  if (!is_debian_package(bytes))
    return std::unexpected(std::string("the downloaded update is not a Debian package"));
  auto folder = PrivateFolder::create();
  if (!folder) return std::unexpected(folder.error());
  const fs::path package = folder->path() / "kivo-update.deb";
  if (auto written = platform::write_new_private_file(package, bytes); !written)
    return std::unexpected("the update could not be written: " + written.error().message());
  auto command = plan.command;
  command.push_back(package.string());
  return run_package_tool(std::move(command), plan.command.front() == "pkexec");
}

std::expected<void, std::string> start_detached(const fs::path& program, std::vector<std::string> arguments) {
  if (arguments.empty()) arguments.push_back(program.string());
  arguments.front() = program.string();
  if (auto started = platform::start_detached_process(std::move(arguments)); !started)
    return std::unexpected("the installed program could not be started: " + started.error());
  return {};
}

}  // namespace kivo::updates
