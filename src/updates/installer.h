// What the updater facility does with verified installer bytes: on this system it installs a
// Debian package with the system's package tool.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "updates/install_kind.h"

namespace kivo::updates {

// An ar archive whose first member is "debian-binary".
bool is_debian_package(std::string_view bytes);

// How a Debian package is installed: the command before the package's path, and where the
// installed program is found for the restart.
struct DebInstall {
  std::vector<std::string> command;
  std::filesystem::path installed_program;
};

// `pkexec dpkg -i`, or `dpkg -i` when already running as root; the deployment's package tool when
// it names one.
DebInstall deb_install_plan();

// Checks the kind, writes the bytes into a fresh private folder and runs the package tool on them.
std::expected<void, std::string> install_package(InstallKind kind, std::string_view bytes,
                                                 const DebInstall& plan);

// Starts `program` with `arguments` (the program path first) in a session of its own, not waited for.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                std::vector<std::string> arguments);

}  // namespace kivo::updates
