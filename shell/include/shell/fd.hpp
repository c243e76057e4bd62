#pragma once
// An owned file descriptor, closed when its holder goes. (GLib's g_autofd
// needs GLib 2.76; Debian 12 has 2.74.)

#include <unistd.h>

#include <utility>

namespace shell {

// One holder for one descriptor; -1 holds none.
class Fd {
 public:
  Fd() = default;
  // Takes over `fd`, which the caller no longer closes.
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up, unclosed: closing it is the caller's.
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace shell
