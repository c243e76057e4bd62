#pragma once
// A TCP socket on 127.0.0.1 with a free port, for the tests' own servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>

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

// Reads from a connection until the end of an HTTP request head (a blank
// line) or until the peer stops sending; returns what arrived.
inline std::string read_request_head(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

}  // namespace test_support
