// The sockets an HTTP client's transfers run on, made by the client itself so that closing the
// program can cut every transfer at once.
#pragma once

namespace kivo::platform {

inline constexpr int kNoSocket = -1;

// A socket of the address's family, type and protocol, closed on exec; kNoSocket when none can be
// made.
int open_socket(int family, int type, int protocol);
// 0, or -1 when the system reports a failure.
int close_socket(int socket);
// Ends both directions: a transfer waiting on the socket wakes at once.
void shut_down_socket(int socket);

}  // namespace kivo::platform
