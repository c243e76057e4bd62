#pragma once
// A TCP socket on 127.0.0.1 with a free port, for the tests' own servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

struct LoopbackSocket {
  int fd = -1;
  int port = 0;
};

// Binds 127.0.0.1 on a port the system picks; listens when `backlog` > 0
// (with 0 the port is only reserved, so nothing answers on it).
inline LoopbackSocket bind_loopback(int backlog) {
  LoopbackSocket s;
  s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&address), &length);
  s.port = ntohs(address.sin_port);
  if (backlog > 0) ::listen(s.fd, backlog);
  return s;
}

}  // namespace test_support
