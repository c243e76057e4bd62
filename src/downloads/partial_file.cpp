#include "downloads/partial_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include "downloads/download_name.hpp"
#include "shell/os_error.hpp"

namespace wisp {
namespace {

using shell::Fd;
using shell::os_error_text;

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

// The path of the file `name` in `folder`, as a record holds it: the sweep
// compares a record's text with this, so both sides build it alike.
std::string path_in(const std::filesystem::path& folder, std::string_view name) {
  return (folder / std::string(name)).string();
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

// The folder itself, never a link at its own name (a trailing slash would
// follow one): -1 where that is not a folder. A relative path names no
// folder here: it would name another one from another working folder.
int open_folder(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return -1;
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return ::open(text.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A record's whole text; nothing where it cannot be read or is longer than a
// record naming a path can be.
std::optional<std::string> read_record(int fd) {
  std::string text(PATH_MAX + 2, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    size += static_cast<std::size_t>(n);
  }
  if (size == text.size()) return std::nullopt;
  text.resize(size);
  return text;
}

// The hidden name that a record's text names in `downloads`: the text must
// be exactly the one line a writer in that folder made, "<downloads>/<hidden
// name>" and its end. Compared as text, without resolving anything, so a
// record cut short (its writer ended before the line's end), holding another
// line's end, or naming another folder (also the same one by a link, `..`
// or a relative path), a folder below, or a name without the hidden prefix
// names nothing.
std::optional<std::string> recorded_name(std::string_view text, const std::filesystem::path& downloads) {
  if (text.empty() || text.find('\n') != text.size() - 1) return std::nullopt;
  text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(slash + 1);
  if (!plain_name(name) || !name.starts_with(kPartialPrefix) || path_in(downloads, name) != text) {
    return std::nullopt;
  }
  return std::string(name);
}

// Removes the regular file `name` in the folder `dir`. Anything else there
// stays: writers make only regular files under hidden names, so a link (or
// a folder) is not what one left, and removing a link would take something
// its maker wanted. unlinkat never follows a link: one put there after the
// check goes as a link, its target untouched.
void remove_file_in(int dir, const std::string& name) {
  struct stat info;
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
    ::unlinkat(dir, name.c_str(), 0);
  }
}

}  // namespace

shell::Result<PartialFile> PartialFile::create(const std::filesystem::path& dir, Kind kind) {
  if (kind == Kind::Unnamed) {
    for (;;) {
      Fd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
      if (fd) return PartialFile(dir, std::move(fd), {});
      const int error = errno;
      if (error == EINTR) continue;
      // A file system (or kernel) without nameless files: use a hidden name.
      if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) break;
      return shell::make_error(os_error_text(error));
    }
  }
  const std::string name = std::string(kPartialPrefix) + std::to_string(::getpid()) + "-XXXXXX";
  for (;;) {
    std::string path = path_in(dir, name);
    Fd fd(g_mkstemp_full(path.data(), O_WRONLY | O_CLOEXEC, 0644));
    if (fd) {
      PartialFile file(dir, std::move(fd), std::move(path));
      file.keep_record();
      return file;
    }
    if (errno != EINTR) return shell::make_error(os_error_text(errno));
  }
}

PartialFile::PartialFile(std::filesystem::path dir, Fd fd, std::string hidden)
    : dir_(std::move(dir)), fd_(std::move(fd)), hidden_(std::move(hidden)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : dir_(std::move(other.dir_)),
      fd_(std::move(other.fd_)),
      hidden_(std::exchange(other.hidden_, {})),
      record_(std::move(other.record_)),
      record_path_(std::exchange(other.record_path_, {})) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    discard();
    dir_ = std::move(other.dir_);
    fd_ = std::move(other.fd_);
    hidden_ = std::exchange(other.hidden_, {});
    record_ = std::move(other.record_);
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
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return;
    struct stat info;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;
      ::unlink(path.c_str());
      return;
    }
    if (::fstat(fd.get(), &info) != 0 || info.st_nlink == 0) continue;
    // The line's end marks a record written whole.
    const std::string line = hidden_ + '\n';
    if (!write_all(fd.get(), line.data(), line.size())) {
      ::unlink(path.c_str());
      return;
    }
    record_ = std::move(fd);
    record_path_ = path;
    return;
  }
}

void PartialFile::discard() {
  fd_.reset();
  if (!hidden_.empty()) ::unlink(hidden_.c_str());
  hidden_.clear();
  // The record goes only after the name it holds, unlinked while still locked.
  if (record_) ::unlink(record_path_.c_str());
  record_.reset();
  record_path_.clear();
}

shell::Result<void> PartialFile::write(const void* data, std::size_t size) {
  if (!write_all(fd_.get(), data, size)) return shell::make_error(os_error_text(errno));
  return {};
}

// Links the file under `path`: 0, or the system's error (EEXIST when
// anything is there already).
int PartialFile::link_as(const std::string& path) {
  if (hidden_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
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
  // Closed here, not by its holder: a failed close means the file may not be whole.
  if (::close(fd_.release()) != 0) {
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

void remove_partial_files(const std::filesystem::path& downloads) {
  const std::filesystem::path folder = records_folder();
  if (folder.empty()) return;
  // Where the Downloads folder cannot be opened the records stay, for a
  // start that can.
  const Fd dir(open_folder(downloads));
  if (!dir) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const Fd record(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!record) continue;
    struct stat info;
    // Locked: its writer lives (or locks do not work here). Unlinked since it
    // was listed: its writer removed it.
    if (::flock(record.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(record.get(), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_nlink == 0) {
      continue;
    }
    if (const auto text = read_record(record.get())) {
      if (const auto name = recorded_name(*text, downloads)) remove_file_in(dir.get(), *name);
    }
    // A writer's record goes once it was read, whatever it names; it is
    // unlinked while still locked.
    ::unlink(entry.path().c_str());
  }
}

}  // namespace wisp
