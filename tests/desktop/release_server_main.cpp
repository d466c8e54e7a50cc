// A loopback release server as a process, for the update test of the real program.
// Usage: kivo_release_server <state folder> <release folder>
//   release: latest.json (every "{origin}" in it becomes https://127.0.0.1:PORT) served at
//            /linux/latest.json, and kivo.deb served at /downloads/kivo.deb
//   state:   writes ca.pem (the CA to trust) and then port once it serves; appends one line per
//            request to requests.log: "METHOD TARGET accept=VALUE"
// Runs until SIGTERM or SIGINT.
#include <filesystem>
#include <iostream>

#include "desktop/service_process.h"
#include "fake_service/fake_service.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::FakeService;
using kivo::testing::read_file;
using kivo::testing::reply;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string log_line(const kivo::testing::ReceivedRequest& request) {
  return request.method + " " + request.target + " accept=" + request.header("accept").value_or("") + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kivo_release_server <state folder> <release folder>\n";
    return 2;
  }
  const fs::path release = argv[2];
  FakeService service;
  const std::string origin = "https://127.0.0.1:" + std::to_string(service.port());
  service.script("GET", "/linux/latest.json",
                 reply(200, replace_all(read_file(release / "latest.json"), "{origin}", origin)));
  service.script("GET", "/downloads/kivo.deb", reply(200, read_file(release / "kivo.deb")));
  return kivo::testing::serve_until_stopped(service, argv[1], log_line);
}
