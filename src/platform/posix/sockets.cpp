/*
 * Thin POSIX socket calls for the HTTP client: sockets are created close-on-exec, and a failed
 * creation gives kNoSocket.
 */
#include "platform/sockets.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kivo::platform {

int open_socket(int family, int type, int protocol) {
  const int socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return socket < 0 ? kNoSocket : socket;
}

int close_socket(int socket) { return ::close(socket); }

void shut_down_socket(int socket) { ::shutdown(socket, SHUT_RDWR); }

}  // namespace kivo::platform
