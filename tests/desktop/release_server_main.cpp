// A loopback release server as a process, for the update test of the real program.
// Usage: kivo_release_server <state folder> <release folder>
//   release: latest.json (every "{origin}" in it becomes https://127.0.0.1:PORT) served at
//            /linux/latest.json, and kivo.deb served at /downloads/kivo.deb
//   state:   writes ca.pem (the CA to trust) and then port once it serves; appends one line per
//            request to requests.log: "METHOD TARGET accept=VALUE"
// Runs until SIGTERM or SIGINT.
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "fake_service/fake_service.h"

namespace {

namespace fs = std::filesystem;
using kivo::testing::FakeService;
using kivo::testing::reply;

std::atomic<bool> stop_requested = false;

void request_stop(int) { stop_requested = true; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kivo_release_server <state folder> <release folder>\n";
    return 2;
  }
  const fs::path state = argv[1];
  const fs::path release = argv[2];
  FakeService service;
  const std::string origin = "https://127.0.0.1:" + std::to_string(service.port());
  service.script("GET", "/linux/latest.json",
                 reply(200, replace_all(read_file(release / "latest.json"), "{origin}", origin)));
  service.script("GET", "/downloads/kivo.deb", reply(200, read_file(release / "kivo.deb")));
  std::signal(SIGTERM, request_stop);
  std::signal(SIGINT, request_stop);
  fs::copy_file(service.ca_file(), state / "ca.pem", fs::copy_options::overwrite_existing);
  { std::ofstream(state / "port.part") << service.port() << "\n"; }
  fs::rename(state / "port.part", state / "port");

  std::ofstream requests(state / "requests.log", std::ios::app);
  std::size_t logged = 0;
  while (!stop_requested) {
    const auto received = service.received();
    for (; logged < received.size(); ++logged) {
      const auto& request = received[logged];
      requests << request.method << " " << request.target
               << " accept=" << request.header("accept").value_or("") << "\n"
               << std::flush;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
