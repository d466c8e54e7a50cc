// A loopback release channel for the tests: the HTTPS fake service as the release server, a key
// pair made at start, and manifests with installers signed for their version.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "fake_service/fake_service.h"
#include "platform/context/context.h"
#include "updates/test_signer.h"
#include "updates/updater.h"

namespace kivo::testing {

inline constexpr const char* kManifestPath = "/linux/latest.json";
inline constexpr const char* kInstallerPath = "/downloads/kivo_1.2.3_amd64.deb";
inline const std::string kPackage = "!<arch>\ndebian-binary   2.0\n  a test package";

class ReleaseServer {
 public:
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(service.port()); }
  context::UpdaterSection section() const {
    return *context::release_channel(origin() + kManifestPath, signer.pubkey_base64());
  }
  updates::UpdaterOptions options() const {
    updates::UpdaterOptions options;
    options.ca_file = service.ca_file();
    return options;
  }

  // The manifest entry for `version` whose installer is served at kInstallerPath.
  nlohmann::json target(const std::string& version, const std::string& installer = kPackage) const {
    return {{"url", origin() + kInstallerPath},
            {"signature", signer.sign_base64(installer, "version:" + version)}};
  }
  void publish(const nlohmann::json& manifest, const std::string& installer = kPackage) {
    service.script("GET", kManifestPath, reply(200, manifest.dump()));
    service.script("GET", kInstallerPath, reply(200, installer));
  }
  // A release of `version` under the Debian package's target key.
  void publish_release(const std::string& version, const std::string& installer = kPackage) {
    publish({{"version", version}, {"platforms", {{"linux-x86_64-deb", target(version, installer)}}}},
            installer);
  }

  std::size_t requests_for(const std::string& target) const {
    std::size_t count = 0;
    for (const auto& request : service.received()) count += request.target == target;
    return count;
  }

  FakeService service;
  TestSigner signer;
};

}  // namespace kivo::testing
