#pragma once
// The tests' own servers on loopback: a socket on 127.0.0.1 with a port the
// kernel picks, and a server that hands every connection it takes to a
// handler.
//
// Threads: a LoopbackServer calls its handler on a thread of its own, one
// connection after the other; whatever the handler shares with the test
// needs its own lock. Everything else belongs to the thread that made it.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <glib.h>

#include "shell/fd.hpp"
#include "shell/os_error.hpp"

namespace test_support {

// A TCP socket bound to 127.0.0.1 on a port the kernel picks. Until it
// listens the port is only taken: a connection to it is refused.
class LoopbackSocket {
 public:
  LoopbackSocket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_.get() < 0) g_error("cannot make a socket: %s", shell::os_error_text(errno).c_str());
    const int on = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      g_error("cannot bind a loopback port: %s", shell::os_error_text(errno).c_str());
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }

  int fd() const { return fd_.get(); }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Connections are queued from now on, `backlog` of them at most before
  // the kernel drops further handshakes.
  void listen(int backlog) { ::listen(fd_.get(), backlog); }

 private:
  shell::Fd fd_;
  int port_ = 0;
};

// The head of an HTTP request as it came, and its parts.
struct Request {
  std::string head;    // up to and including the blank line
  std::string method;
  std::string target;  // as sent, with its query
  std::string path;    // the target without its query
};

// One connection a server took. Closed when it goes; a handler that moves
// it elsewhere keeps it open for as long as it holds it.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  int fd() const { return fd_.get(); }

  // Reads up to the end of an HTTP request head (a blank line); nothing
  // when the peer stops sending before.
  std::optional<Request> read_request() {
    Request request;
    char buffer[4096];
    std::size_t end;
    while ((end = request.head.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      request.head.append(buffer, static_cast<std::size_t>(n));
    }
    request.head.resize(end + 4);
    const std::size_t method_end = request.head.find(' ');
    const std::size_t target_end = request.head.find_first_of(" \r", method_end + 1);
    if (method_end < target_end) {
      request.method = request.head.substr(0, method_end);
      request.target = request.head.substr(method_end + 1, target_end - method_end - 1);
    }
    request.path = request.target.substr(0, request.target.find('?'));
    return request;
  }

  // Sends all of `data`; false when the peer went away first.
  bool send(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  shell::Fd fd_;
};

// Takes the connections to a loopback port and hands each to the handler on
// the server's own thread, one after the other. When it goes it takes no
// more, ends the connection being handled (a read of it ends as the peer's
// end) and joins its thread.
class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;

  // On a new port.
  explicit LoopbackServer(Handler handler) : LoopbackServer(LoopbackSocket(), std::move(handler)) {}
  // On the port of `socket`, taken before.
  LoopbackServer(LoopbackSocket socket, Handler handler)
      : socket_(std::move(socket)), handler_(std::move(handler)) {
    socket_.listen(64);
    thread_ = std::thread([this] { serve(); });
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      ::shutdown(socket_.fd(), SHUT_RDWR);
      if (serving_ >= 0) ::shutdown(serving_, SHUT_RDWR);
    }
    thread_.join();
  }

  int port() const { return socket_.port(); }
  std::string url(std::string_view path) const { return socket_.url(path); }

 private:
  void serve() {
    for (;;) {
      const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
      if (fd < 0) return;  // shut down
      Connection connection(fd);
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        serving_ = fd;
      }
      handler_(connection);
      // The descriptor stays open until the end of this turn: it cannot
      // stand for another file while the destructor may shut it down.
      std::lock_guard lock(mutex_);
      serving_ = -1;
    }
  }

  LoopbackSocket socket_;
  Handler handler_;
  std::mutex mutex_;
  bool stopping_ = false;
  int serving_ = -1;  // the connection being handled, while it is
  std::thread thread_;
};

}  // namespace test_support
