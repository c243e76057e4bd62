#include "downloads/partial_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "downloads/download_name.hpp"

namespace wisp {
namespace {

// The hidden names of files being written where nameless files are not to be had.
constexpr std::string_view kPartialPrefix = ".tandrel-partial-";

// One path component naming a file: not empty, ".", "..", and without "/" or a zero byte.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

shell::Result<PartialFile> PartialFile::create(const std::filesystem::path& dir, Kind kind) {
  if (kind == Kind::Unnamed) {
    for (;;) {
      const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) return PartialFile(dir, fd, {});
      const int error = errno;
      if (error == EINTR) continue;
      // A file system (or kernel) without nameless files: use a hidden name.
      if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) break;
      return shell::make_error(os_error_text(error));
    }
  }
  std::random_device random;
  for (;;) {
    char tag[17];
    std::snprintf(tag, sizeof tag, "%08x%08x", random(), random());
    std::string path = (dir / (std::string(kPartialPrefix) + tag)).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return PartialFile(dir, fd, std::move(path));
    const int error = errno;
    if (error != EEXIST && error != EINTR) return shell::make_error(os_error_text(error));
  }
}

PartialFile::PartialFile(std::filesystem::path dir, int fd, std::string hidden)
    : dir_(std::move(dir)), fd_(fd), hidden_(std::move(hidden)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      fd_(std::exchange(other.fd_, -1)),
      hidden_(std::exchange(other.hidden_, {})) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    discard();
    dir_ = std::move(other.dir_);
    fd_ = std::exchange(other.fd_, -1);
    hidden_ = std::exchange(other.hidden_, {});
  }
  return *this;
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!hidden_.empty()) ::unlink(hidden_.c_str());
  hidden_.clear();
}

shell::Result<void> PartialFile::write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return shell::make_error(os_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Links the file under `path`: 0, or the system's error (EEXIST when
// anything is there already).
int PartialFile::link_as(const std::string& path) {
  if (hidden_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }
  if (::link(hidden_.c_str(), path.c_str()) == 0) return 0;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // No hard links here: move the hidden name instead, still never replacing.
  if (::renameat2(AT_FDCWD, hidden_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return errno;
  hidden_.clear();
  return 0;
}

shell::Result<std::string> PartialFile::publish(std::string_view name) && {
  if (!plain_name(name)) return shell::make_error("invalid file name");
  std::string path = unique_download_path((dir_ / std::string(name)).string());
  std::uint32_t counter = 0;
  for (int error; (error = link_as(path)) != 0;) {
    if (error == EINTR) continue;
    std::string next = error == EEXIST ? next_download_path(path, counter) : path;
    if (next == path) return shell::make_error(os_error_text(error));
    // Taken since it was found free: move on along the same sequence.
    path = std::move(next);
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    const std::string text = os_error_text(errno);
    ::unlink(path.c_str());
    discard();
    return shell::make_error(text);
  }
  discard();  // the hidden name, if any
  return path;
}

void remove_partial_files(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, kPartialPrefix.size(), kPartialPrefix) == 0) {
      ::unlink(entry.path().c_str());
    }
  }
}

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, not always in `buffer`.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace wisp
