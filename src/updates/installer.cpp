/*
 * Installs verified installer bytes as a Debian package. install_package accepts only a copy
 * stamped as Debian-installed and bytes that begin with the Debian archive signature. It writes
 * them as a new private file inside a PrivateFolder, appends that file's path to the plan's
 * command and passes the result to run_package_tool, which turns the process outcome into a
 * message. deb_install_plan picks the command, and start_detached launches the installed program
 * afterwards. The folder and the package inside it are removed when install_package returns, after
 * the tool has ended.
 */
#include "updates/installer.h"

#include <utility>

#include "platform/deployment.h"
#include "platform/private_files.h"
#include "platform/processes.h"

namespace kivo::updates {
namespace {

namespace fs = std::filesystem;

// The ar global header followed at once by the first member's name field, so an archive whose
// first member has any other name fails is_debian_package.
constexpr std::string_view kDebianMagic = "!<arch>\ndebian-binary";

// A fresh folder only this user can enter; removed with its contents when done.
class PrivateFolder {
 public:
  static std::expected<PrivateFolder, std::string> create() {
    auto path = platform::create_private_folder("kivo-update-");
    if (!path) return std::unexpected("the temporary folder could not be created: " + path.error().message());
    return PrivateFolder(std::move(*path));
  }
  // Empties the source's path, so only one object's destructor removes the folder; assignment is
  // deleted, so a held folder is never overwritten.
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
  // A value that is present is an exit status; an empty one means the tool ended without one, and
  // that is reported as stopped.
  const platform::ProcessEnd status = *ended;
  if (status == 0) return {};
  // 126 and 127 are read as the permission prompt's answers only when the command began with
  // pkexec; from dpkg run directly they fall through to the plain exit-status message.
  if (through_pkexec && status == 126)
    return std::unexpected(std::string("the administrator's password was not given"));
  if (through_pkexec && status == 127)
    return std::unexpected(std::string("the administrator's permission was refused"));
  if (status) return std::unexpected("the package tool failed with exit status " + std::to_string(*status));
  return std::unexpected(std::string("the package tool was stopped"));
}

}  // namespace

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
  // Copied, so the plan can be used again: {"pkexec","dpkg","-i"} becomes
  // {"pkexec","dpkg","-i","<folder>/kivo-update.deb"}.
  auto command = plan.command;
  command.push_back(package.string());
  return run_package_tool(std::move(command), plan.command.front() == "pkexec");
}

std::expected<void, std::string> start_detached(const fs::path& program, std::vector<std::string> arguments) {
  // The program path always becomes the first argument: {} becomes {program}, and
  // {"old","--restarted"} becomes {program,"--restarted"}.
  if (arguments.empty()) arguments.push_back(program.string());
  arguments.front() = program.string();
  if (auto started = platform::start_detached_process(std::move(arguments)); !started)
    return std::unexpected("the installed program could not be started: " + started.error());
  return {};
}

}  // namespace kivo::updates
