// A loopback HTTP proxy for the tests of the clients that go through the desktop's proxy settings.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::testing {

// A loopback HTTP proxy that tunnels CONNECT requests and notes each request line it was sent.
class TunnellingProxy {
 public:
  // The zeroed address has port 0, so the system picks one; getsockname reads it back into port_.
  TunnellingProxy() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The accept thread starts last, once listener_ and port_ are ready.
    accepting_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
  }
  // Shutting the listener down makes the blocked accept fail, ending accept_loop; the jthread
  // members then join as they are destroyed, accepting_ first as it is declared last, then each
  // tunnel.
  ~TunnellingProxy() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // tunnels_ is only touched from the accept thread, so it takes no lock.
      tunnels_.emplace_back([this, client] { tunnel(client); });
    }
  }

  void tunnel(int client) {
    std::string head;
    char byte = 0;
    while (!head.ends_with("\r\n\r\n") && head.size() < 8192 && read(client, &byte, 1) == 1) head += byte;
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(line);
    }
    const auto colon = line.rfind(':');
    const int target = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1)));
    if (!line.starts_with("CONNECT 127.0.0.1:") ||
        connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(target);
      close(client);
      return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)!write(client, established.data(), established.size());
    pollfd ends[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    char buffer[16384];
    // Relays until five seconds pass with no traffic, either end reaches end of file, or a write
    // is short.
    while (poll(ends, 2, 5000) > 0) {
      // When both ends are ready the client side is read first.
      const int from = (ends[0].revents & (POLLIN | POLLHUP)) ? 0 : 1;
      const ssize_t got = read(ends[from].fd, buffer, sizeof buffer);
      if (got <= 0 || write(ends[1 - from].fd, buffer, static_cast<std::size_t>(got)) != got) break;
    }
    close(target);
    close(client);
  }

  int listener_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::jthread> tunnels_;
  std::jthread accepting_;
};

}  // namespace kivo::testing
