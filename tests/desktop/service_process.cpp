/*
 * Helpers for the fake service processes: read_file loads a fixture whole, and serve_until_stopped
 * publishes ca.pem and then port into the state folder, then every 50 ms copies requests it has
 * not logged yet from the service into requests.log, until a signal sets the stop flag.
 */
#include "desktop/service_process.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace kivo::testing {
namespace {

namespace fs = std::filesystem;

// Atomic because the signal handler sets it while the serving loop reads it.
std::atomic<bool> stop_requested = false;

void request_stop(int) { stop_requested = true; }

// Written under another name first, so a reader never sees half a file.
void write_file(const fs::path& path, const std::string& text) {
  const fs::path partial = path.string() + ".part";
  std::ofstream(partial, std::ios::binary) << text;
  // The rename puts the finished file in place in one step.
  fs::rename(partial, path);
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int serve_until_stopped(FakeService& service, const fs::path& state,
                        const std::function<std::string(const ReceivedRequest&)>& log_line) {
  std::signal(SIGTERM, request_stop);
  std::signal(SIGINT, request_stop);
  fs::copy_file(service.ca_file(), state / "ca.pem", fs::copy_options::overwrite_existing);
  write_file(state / "port", std::to_string(service.port()) + "\n");

  std::ofstream requests(state / "requests.log", std::ios::app);
  std::size_t logged = 0;
  while (!stop_requested) {
    const auto received = service.received();
    // `logged` counts the requests already written, so each poll appends only the new tail of
    // received().
    for (; logged < received.size(); ++logged) requests << log_line(received[logged]) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

}  // namespace kivo::testing
