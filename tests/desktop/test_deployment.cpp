// The desktop tests' deployment, linked into kivo_test_app and the quit driver in place of the
// shipped one: the loopback service and the CA it was made with (KIVO_TEST_SERVICE_URL,
// KIVO_TEST_CA_FILE), a release channel signed with the test's key (KIVO_TEST_UPDATER_ENDPOINT,
// KIVO_TEST_UPDATER_PUBKEY, KIVO_TEST_UPDATER_CA_FILE), an older version so that the build's own
// package is an update (KIVO_TEST_APP_VERSION), and a dpkg root of the test's own
// (KIVO_TEST_DPKG_ROOT).
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/deployment.h"

namespace kivo::platform {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

PackageInstallOverride dpkg_into(const std::filesystem::path& root) {
  return {{"dpkg", "--root=" + root.string(), "--admindir=" + (root / "var/lib/dpkg").string(),
           "--log=" + (root / "dpkg.log").string(), "--force-not-root", "--force-script-chrootless",
           "--force-depends", "-i"},
          root / "usr/bin/kivo"};
}

}  // namespace

DeploymentOverrides deployment_overrides() {
  DeploymentOverrides overrides;
  overrides.service_address = variable("KIVO_TEST_SERVICE_URL");
  overrides.service_ca_file = variable("KIVO_TEST_CA_FILE");
  const auto endpoint = variable("KIVO_TEST_UPDATER_ENDPOINT");
  const auto pubkey = variable("KIVO_TEST_UPDATER_PUBKEY");
  if (endpoint && pubkey) overrides.release_channel = ReleaseChannelOverride{*endpoint, *pubkey};
  overrides.updater_ca_file = variable("KIVO_TEST_UPDATER_CA_FILE");
  overrides.version = variable("KIVO_TEST_APP_VERSION");
  if (const auto root = variable("KIVO_TEST_DPKG_ROOT")) overrides.package_install = dpkg_into(*root);
  return overrides;
}

}  // namespace kivo::platform
