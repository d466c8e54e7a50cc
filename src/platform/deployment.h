// Where this copy of the program is pointed: the service, the release channel, its own version and
// the package tool. The shipped program takes all of it from the build (deployment.cpp answers
// nothing). The desktop tests' program links a definition of its own that points it at the loopback
// servers they start, so the product's objects are the same in both programs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kivo::platform {

struct ReleaseChannelOverride {
  std::string endpoint;
  std::string pubkey;  // base64 of the minisign public-key file
};

struct PackageInstallOverride {
  std::vector<std::string> command;  // before the package's path
  std::filesystem::path installed_program;
};

struct DeploymentOverrides {
  std::optional<std::string> service_address;
  std::optional<std::filesystem::path> service_ca_file;  // trusted alone, in place of the system store
  std::optional<ReleaseChannelOverride> release_channel;
  std::optional<std::filesystem::path> updater_ca_file;  // likewise
  std::optional<std::string> version;                    // run as this release
  std::optional<PackageInstallOverride> package_install;
};

// Defined alone in deployment.cpp, so that a program linking its own definition never takes that one
// from the library.
DeploymentOverrides deployment_overrides();

}  // namespace kivo::platform
