// The fake Kivo service as a process, for tests of the real program: it pairs a device (approved on
// the second poll) and serves the manifest and the catalog snapshots found in a fixtures folder.
// Usage: kivo_fake_service <state folder> <fixtures folder> [slow-sign-in]
//   slow-sign-in: the sign-in start is answered only after 15 s
//   fixtures: manifest.json and one <catalog id>.snapshot.json per catalog, sent as they are
//   state:    writes ca.pem (the CA to trust) and then port once it serves; appends one line per
//             request to requests.log: "METHOD TARGET bearer=yes|no" (yes: the issued device token)
// Runs until SIGTERM or SIGINT.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "desktop/service_process.h"
#include "fake_service/fake_service.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::FakeService;
using kivo::testing::read_file;
using kivo::testing::reply;

constexpr const char* kDeviceToken = "road-device-token";
constexpr const char* kSnapshotSuffix = ".snapshot.json";

void script_pairing(FakeService& service, std::chrono::milliseconds start_delay) {
  auto started = reply(200, R"({"pairingId":"p-road","userCode":"ROAD-2026",)"
                            R"("verificationUrl":"https://account.kivo.test/device?code=ROAD-2026",)"
                            R"("expiresAt":"2099-01-01T00:00:00Z","intervalSeconds":1})");
  started.delay = start_delay;
  service.script("POST", "/desktop/v1/pairing/start", started);
  service.script_sequence(
      "POST", "/desktop/v1/pairing/poll",
      {reply(200, R"({"status":"pending"})"),
       reply(200, std::string(R"({"status":"approved","deviceId":"d-road","deviceToken":")") + kDeviceToken +
                      R"(","account":{"uid":"u-road","email":"road@example.test"}})")});
}

// False when the fixtures folder has no manifest.
bool script_catalogs(FakeService& service, const fs::path& fixtures) {
  if (!fs::is_regular_file(fixtures / "manifest.json")) return false;
  service.script("GET", "/desktop/v1/manifest", reply(200, read_file(fixtures / "manifest.json")));
  for (const auto& entry : fs::directory_iterator(fixtures)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(kSnapshotSuffix)) continue;
    const std::string catalog_id = name.substr(0, name.size() - std::string_view(kSnapshotSuffix).size());
    service.script("GET", "/desktop/v1/catalogs/" + catalog_id + "/snapshot",
                   reply(200, read_file(entry.path())));
  }
  return true;
}

std::string log_line(const kivo::testing::ReceivedRequest& request) {
  const bool bearer = request.header("authorization") == std::string("Bearer ") + kDeviceToken;
  return request.method + " " + request.target + " bearer=" + (bearer ? "yes" : "no") + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const bool slow_sign_in = argc == 4 && std::string_view(argv[3]) == "slow-sign-in";
  if (argc != 3 && !slow_sign_in) {
    std::cerr << "usage: kivo_fake_service <state folder> <fixtures folder> [slow-sign-in]\n";
    return 2;
  }
  FakeService service;
  script_pairing(service, slow_sign_in ? std::chrono::seconds(15) : std::chrono::seconds(0));
  if (!script_catalogs(service, argv[2])) {
    std::cerr << "no manifest.json in " << argv[2] << "\n";
    return 2;
  }
  return kivo::testing::serve_until_stopped(service, argv[1], log_line);
}
