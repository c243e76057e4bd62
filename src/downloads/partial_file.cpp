#include "downloads/partial_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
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

std::mutex g_records_mutex;
std::filesystem::path g_records;  // empty: hidden files go unrecorded

std::filesystem::path records_folder() {
  std::lock_guard lock(g_records_mutex);
  return g_records;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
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
  const std::string name = std::string(kPartialPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  for (;;) {
    std::string path = (dir / name).string();
    const int fd = g_mkstemp_full(path.data(), O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      PartialFile file(dir, fd, std::move(path));
      file.keep_record();
      return file;
    }
    if (errno != EINTR) return shell::make_error(os_error_text(errno));
  }
}

PartialFile::PartialFile(std::filesystem::path dir, int fd, std::string hidden)
    : dir_(std::move(dir)), fd_(fd), hidden_(std::move(hidden)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      fd_(std::exchange(other.fd_, -1)),
      hidden_(std::exchange(other.hidden_, {})),
      record_(std::exchange(other.record_, -1)),
      record_path_(std::exchange(other.record_path_, {})) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    discard();
    dir_ = std::move(other.dir_);
    fd_ = std::exchange(other.fd_, -1);
    hidden_ = std::exchange(other.hidden_, {});
    record_ = std::exchange(other.record_, -1);
    record_path_ = std::exchange(other.record_path_, {});
  }
  return *this;
}

PartialFile::~PartialFile() { discard(); }

// Records the hidden name under the records folder and holds the record's
// lock from before its content is written until after the hidden name is
// gone, so a sweep never acts on the record of a live writer. Without a
// record (no folder set, a folder or file system that refuses) the hidden
// file is simply never swept.
void PartialFile::keep_record() {
  const std::filesystem::path folder = records_folder();
  if (folder.empty()) return;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
  // Named like the hidden file, less its leading dot.
  const std::string path = (folder / std::filesystem::path(hidden_).filename().string().substr(1)).string();
  // A sweep that opened the new record before it was locked removes it; then
  // it is made anew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    struct stat info;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool swept = errno == EWOULDBLOCK;
      if (!swept) ::unlink(path.c_str());
      ::close(fd);
      if (swept) continue;
      return;
    }
    if (::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    // The line's end marks a record written whole.
    const std::string line = hidden_ + '\n';
    if (!write_all(fd, line.data(), line.size())) {
      ::unlink(path.c_str());
      ::close(fd);
      return;
    }
    record_ = fd;
    record_path_ = path;
    return;
  }
}

void PartialFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!hidden_.empty()) ::unlink(hidden_.c_str());
  hidden_.clear();
  // The record goes only after the name it holds.
  if (record_ >= 0) {
    ::unlink(record_path_.c_str());
    ::close(record_);
  }
  record_ = -1;
  record_path_.clear();
}

shell::Result<void> PartialFile::write(const void* data, std::size_t size) {
  if (!write_all(fd_, data, size)) return shell::make_error(os_error_text(errno));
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

shell::Result<std::filesystem::path> partial_records_folder(const shell::PathResolver& paths) {
  auto data = paths.data_dir();
  if (!data) return data.error();
  return *data / paths.identifier() / "partial-downloads";
}

void record_partial_files_in(std::filesystem::path folder) {
  std::lock_guard lock(g_records_mutex);
  g_records = std::move(folder);
}

void remove_partial_files() {
  const std::filesystem::path folder = records_folder();
  if (folder.empty()) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info;
    // Locked: its writer lives (or locks do not work here). Unlinked since it
    // was listed: its writer removed it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A record without its line's end is one whose writer ended before it
    // wrote the name: nothing is known of the file.
    if (n > 1 && buffer[n - 1] == '\n') {
      const std::string hidden(buffer, static_cast<std::size_t>(n) - 1);
      if (std::filesystem::path(hidden).filename().string().starts_with(kPartialPrefix)) {
        ::unlink(hidden.c_str());
      }
    }
    ::unlink(entry.path().c_str());
    ::close(fd);
  }
}

std::string os_error_text(int code) {
  return std::string(g_strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace wisp
