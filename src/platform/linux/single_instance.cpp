// One running instance per user: the first holds a lock file and listens on a Unix socket beside
// it; a later launch hands its arguments and working folder over that socket and ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/files.h"
#include "platform/linux/facilities.h"

namespace kivo::platform::linux_desktop {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kIoTimeoutSeconds = 5;
constexpr int kConnectAttempts = 50;  // the first instance may still be starting to listen
constexpr auto kConnectRetry = std::chrono::milliseconds(40);

// $XDG_RUNTIME_DIR, else a private folder under /tmp that this user owns and nobody else can enter.
std::optional<std::string> runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && runtime[0] == '/') return std::string(runtime);
  const std::string folder = "/tmp/kivo-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return folder;
}

bool same_user(int socket) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

void set_timeouts(int socket) {
  const timeval timeout{kIoTimeoutSeconds, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool send_all(int socket, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to the first newline (not included); none on a time-out, an early end or an oversize line.
std::optional<std::string> read_line(int socket) {
  std::string text;
  char buffer[4096];
  while (text.size() <= kMaxMessage) {
    const ssize_t n = recv(socket, buffer, sizeof(buffer), 0);
    if (n <= 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
    const auto end = text.find('\n');
    if (end != std::string::npos) return text.substr(0, end);
  }
  return std::nullopt;
}

struct Launch {
  std::vector<std::string> arguments;
  std::string working_folder;
};

std::optional<Launch> parse_launch(const std::string& text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto arguments = message.find("arguments");
  const auto folder = message.find("cwd");
  if (arguments == message.end() || !arguments->is_array() || folder == message.end() ||
      !folder->is_string()) {
    return std::nullopt;
  }
  Launch launch{{}, folder->get<std::string>()};
  for (const auto& argument : *arguments) {
    if (!argument.is_string()) return std::nullopt;
    launch.arguments.push_back(argument.get<std::string>());
  }
  return launch;
}

std::string current_folder() {
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  return error ? std::string() : folder.string();
}

class SocketInstance final : public SingleInstance {
 public:
  SocketInstance(Host& host, std::string identifier) : host_(host), identifier_(std::move(identifier)) {}

  ~SocketInstance() override { release(); }

  // The socket goes before the lock, so a new instance never finds our socket at its path.
  void release() override {
    if (stop_write_) {
      const char wake = 1;
      [[maybe_unused]] const auto ignored = ::write(stop_write_.fd(), &wake, 1);
    }
    if (server_.joinable()) server_.join();
    stop_write_ = FileHandle();
    if (!socket_path_.empty()) unlink(socket_path_.c_str());
    socket_path_.clear();
    lock_ = FileHandle();
  }

  bool claim(const std::vector<std::string>& arguments, SecondInstanceHandler on_second) override {
    const auto folder = runtime_folder();
    // Without a safe place for the socket, run on alone rather than refuse to start.
    if (!folder) return true;
    const std::string base = *folder + "/" + identifier_;
    lock_ = FileHandle(open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock_.is_open() && flock(lock_.fd(), LOCK_EX | LOCK_NB) == 0)
      return serve(base + ".sock", std::move(on_second));
    if (!lock_) return true;
    lock_ = FileHandle();
    hand_over(base + ".sock", arguments);
    return false;
  }

 private:
  // The lock is ours, so a socket left at the path belongs to an instance that died: replace it.
  bool serve(const std::string& path, SecondInstanceHandler on_second) {
    const auto address = socket_address(path);
    if (!address) return true;
    unlink(path.c_str());
    FileHandle listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener ||
        bind(listener.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        listen(listener.fd(), 8) != 0) {
      return true;
    }
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) return true;
    FileHandle stop_read(stop[0]);
    stop_write_ = FileHandle(stop[1]);
    socket_path_ = path;
    server_ = std::thread([this, listener = std::move(listener), stop_read = std::move(stop_read),
                           on_second = std::move(on_second)]() mutable {
      accept_loop(listener.fd(), stop_read.fd(), on_second);
    });
    return true;
  }

  void accept_loop(int listener, int stop, const SecondInstanceHandler& on_second) {
    for (;;) {
      pollfd watched[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents) return;
      if (watched[0].revents & POLLIN) take_launch(listener, on_second);
    }
  }

  // Only a launch of the same user is accepted; anything else is closed unanswered.
  void take_launch(int listener, const SecondInstanceHandler& on_second) {
    const FileHandle peer(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer.is_open() || !same_user(peer.fd())) return;
    set_timeouts(peer.fd());
    const auto text = read_line(peer.fd());
    const auto launch = text ? parse_launch(*text) : std::nullopt;
    if (!launch) return;
    send_all(peer.fd(), "ok\n");
    host_.post_to_main([on_second, launch = *launch] { on_second(launch.arguments, launch.working_folder); });
  }

  // Sends the launch to the running instance, which must belong to the same user too.
  void hand_over(const std::string& path, const std::vector<std::string>& arguments) const {
    const auto address = socket_address(path);
    if (!address) return;
    const std::string message = nlohmann::json{{"arguments", arguments}, {"cwd", current_folder()}}.dump(
                                    -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                                "\n";
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
      FileHandle connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!connection) return;
      if (connect(connection.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0) {
        if (!same_user(connection.fd())) return;
        set_timeouts(connection.fd());
        if (send_all(connection.fd(), message)) read_line(connection.fd());
        return;
      }
      std::this_thread::sleep_for(kConnectRetry);
    }
  }

  Host& host_;
  std::string identifier_;
  FileHandle lock_;
  std::string socket_path_;
  FileHandle stop_write_;
  std::thread server_;
};

}  // namespace

std::unique_ptr<SingleInstance> make_single_instance(Host& host, const std::string& identifier) {
  return std::make_unique<SocketInstance>(host, identifier);
}

}  // namespace kivo::platform::linux_desktop
