// Update download memory benchmark: a 100 MB installer from a loopback release server in a child
// process, checked, downloaded and verified as the update check does; prints how much the peak
// resident memory of this process grew, against the installer's size.
// Goal: growth at most 1.3 x the installer (one copy in memory, hashed in place).
// Usage: kivo_update_bench [megabytes]     (default 100)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fake_service/fake_service.h"
#include "random_bytes.h"
#include "updates/test_signer.h"
#include "updates/updater.h"

namespace {

using namespace kivo;

// Peak resident set size in bytes (VmHWM).
std::size_t peak_resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

std::string installer_of(std::size_t size) {
  std::string bytes = bench::random_bytes(size);
  std::memcpy(bytes.data(), "!<arch>\ndebian-binary", 21);
  return bytes;
}

void write_all(int fd, const std::string& text) {
  const std::string line = text + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(3);
}

std::string read_line(FILE* in) {
  char buffer[4096];
  if (!std::fgets(buffer, sizeof buffer, in)) std::exit(4);
  std::string line(buffer);
  if (line.ends_with('\n')) line.pop_back();
  return line;
}

// The child: serves the signed release, tells the parent where, and ends when the parent is done.
[[noreturn]] void serve(std::size_t size, int to_parent, int from_parent) {
  testing::FakeService service;
  testing::TestSigner signer;
  const std::string installer = installer_of(size);
  const std::string origin = "https://127.0.0.1:" + std::to_string(service.port());
  const std::string manifest = R"({"version":"9.0.0","platforms":{"linux-x86_64-deb":{"url":")" + origin +
                               R"(/kivo.deb","signature":")" +
                               signer.sign_base64(installer, "version:9.0.0") + R"("}}})";
  service.script("GET", "/linux/latest.json", testing::reply(200, manifest));
  service.script("GET", "/kivo.deb", testing::reply(200, installer));
  write_all(to_parent, origin);
  write_all(to_parent, service.ca_file().string());
  write_all(to_parent, signer.pubkey_base64());
  char done = 0;
  [[maybe_unused]] const auto ignored = ::read(from_parent, &done, 1);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::size_t size = megabytes * 1000 * 1000;
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    serve(size, up[1], down[0]);
  }
  close(up[1]);
  close(down[0]);
  FILE* from_child = fdopen(up[0], "r");
  const std::string origin = read_line(from_child);
  const std::string ca_file = read_line(from_child);
  const std::string pubkey = read_line(from_child);

  updates::UpdaterOptions options;
  options.ca_file = ca_file;
  const auto updater =
      updates::Updater::build(*context::release_channel(origin + "/linux/latest.json", pubkey), "0.1.1",
                              {"linux-x86_64-deb", "linux-x86_64"}, options);
  const std::size_t before = peak_resident();
  const auto found = updater->check();
  if (!found || !*found) {
    std::fprintf(stderr, "no update found: %s\n", found ? "none" : found.error().c_str());
    return 1;
  }
  const auto bytes = updater->download(**found);
  if (!bytes) {
    std::fprintf(stderr, "download failed: %s\n", bytes.error().c_str());
    return 1;
  }
  if (const auto verified = updater->verify(**found, *bytes); !verified) {
    std::fprintf(stderr, "verification failed: %s\n", verified.error().c_str());
    return 1;
  }
  const std::size_t after = peak_resident();
  const double growth = static_cast<double>(after - before);
  std::printf(
      "installer %zu MB: peak resident memory grew by %.1f MB = %.2f x the installer (goal <= 1.30)\n",
      megabytes, growth / 1e6, growth / static_cast<double>(size));
  close(down[1]);
  waitpid(child, nullptr, 0);
  return 0;
}
