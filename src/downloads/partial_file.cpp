#include "downloads/partial_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "downloads/download_name.hpp"
#include "shell/os_error.hpp"

namespace wisp {

struct HiddenPartialName {
  shell::Fd folder;       // the Downloads folder the file was made in
  std::string name;       // its hidden name there; empty once gone or published by moving it
  int file = -1;          // the writer's descriptor of the file (held by the PartialFile)
  shell::Fd records;      // the records folder, while the record exists
  shell::Fd record;       // the record, locked for as long as the hidden name may exist
  std::string record_name;

  // Unlinks the hidden name, then the record (still locked): the record goes
  // only after the name it holds.
  void remove() {
    if (!name.empty()) ::unlinkat(folder.get(), name.c_str(), 0);
    name.clear();
    drop_record();
  }

  void drop_record() {
    if (record) ::unlinkat(records.get(), record_name.c_str(), 0);
    record.reset();
    records.reset();
  }
};

namespace {

using shell::Fd;
using shell::os_error_text;

// The hidden names of files being written where nameless files are not to be
// had begin with a dot and this; a record is named like its file, less the dot.
constexpr std::string_view kPartialPrefix = ".tandrel-partial-";
constexpr std::string_view kRecordPrefix = kPartialPrefix.substr(1);
constexpr std::string_view kNameLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 6;

// What the process holds of its partial files. The mutex also keeps every
// change to a hidden name (made, published, removed) whole, so that the
// orderly end never meets one half done.
std::mutex g_mutex;
std::filesystem::path g_records;        // empty: hidden files go unrecorded
bool g_let_go = false;                  // the process is ending: nothing more is made or published
std::set<HiddenPartialName*> g_hidden;  // the hidden names of files being written

constexpr std::string_view kEnding = "the program is ending";

// Whether `name` has the form this program gives `prefix` names:
// "<prefix><process id>-<six letters or digits>".
bool written_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10 || name.size() != dash + 1 + kRandomLetters) {
    return false;
  }
  for (std::size_t i = 0; i < dash; ++i) {
    if (!g_ascii_isdigit(name[i])) return false;
  }
  return name.substr(dash + 1).find_first_not_of(kNameLetters) == std::string_view::npos;
}

// A new hidden name of this process with a random part.
std::string new_hidden_name() {
  std::string name = std::string(kPartialPrefix) + std::to_string(::getpid()) + '-';
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name += kNameLetters[g_random_int_range(0, static_cast<gint32>(kNameLetters.size()))];
  }
  return name;
}

// The path of the file `name` in `folder`, as a record holds it: the sweep
// compares a record's text with this, so both sides build it alike.
std::string path_in(const std::string& folder, std::string_view name) {
  return (std::filesystem::path(folder) / std::string(name)).string();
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

// A handle on the Downloads folder: a link to a folder is followed. -1 where
// that is no folder. A relative path names no folder here: it would name
// another one from another working folder.
int open_downloads(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return -1;
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The records folder itself, never a link at its own name (a trailing slash
// would follow one): -1 where that is not a folder.
int open_records(const std::filesystem::path& folder, int flags) {
  if (!folder.is_absolute()) return -1;
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return ::open(text.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The path of the folder open as `fd`, every link resolved, as the system
// names it: what a record holds, and what the sweep compares it with.
std::optional<std::string> resolved_folder(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string text(PATH_MAX, '\0');
  const ssize_t n = ::readlink(self.c_str(), text.data(), text.size());
  if (n <= 0 || static_cast<std::size_t>(n) == text.size() || text.front() != '/') return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  return text;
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

// The hidden name that a record's text names in the folder `downloads`
// (resolved): the text must be exactly the one line a writer in that folder
// made, "<downloads>/<hidden name>" and its end. Compared as text, so a
// record cut short (its writer ended before the line's end), holding another
// line's end, or naming another folder (also the same one by a link, `..`
// or a relative path), a folder below, or a name not of the hidden form
// names nothing.
std::optional<std::string> recorded_name(std::string_view text, const std::string& downloads) {
  if (text.empty() || text.find('\n') != text.size() - 1) return std::nullopt;
  text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(slash + 1);
  if (!written_name(name, kPartialPrefix) || path_in(downloads, name) != text) {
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

// Records `hidden`, a file about to be made in the folder whose resolved
// path is `downloads`, and holds the record's lock from before its content
// is written until after the hidden name is gone, so a sweep never acts on
// the record of a live writer. The record is whole before the file exists:
// a writer killed at any moment leaves no file that no record names.
// Without a record (no records folder set, a link in its place, a folder or
// file system that refuses) the hidden file is simply never swept. Under
// g_mutex.
void keep_record(HiddenPartialName& hidden, const std::string& downloads) {
  if (g_records.empty()) return;
  if (g_mkdir_with_parents(g_records.c_str(), 0700) != 0) return;
  Fd records(open_records(g_records, O_PATH));
  if (!records) return;
  const std::string name = hidden.name.substr(1);
  // A sweep that opened the new record before it was locked removes it; then
  // it is made anew.
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd(::openat(records.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return;
    struct stat info;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;
      ::unlinkat(records.get(), name.c_str(), 0);
      return;
    }
    if (::fstat(fd.get(), &info) != 0 || info.st_nlink == 0) continue;
    // The line's end marks a record written whole.
    const std::string line = path_in(downloads, hidden.name) + '\n';
    if (!write_all(fd.get(), line.data(), line.size())) {
      ::unlinkat(records.get(), name.c_str(), 0);
      return;
    }
    hidden.records = std::move(records);
    hidden.record = std::move(fd);
    hidden.record_name = name;
    return;
  }
}

}  // namespace

shell::Result<PartialFile> PartialFile::create(const std::filesystem::path& dir, Kind kind) {
  Fd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return shell::make_error(os_error_text(errno));
  std::lock_guard lock(g_mutex);
  if (g_let_go) return shell::make_error(std::string(kEnding));
  if (kind == Kind::Unnamed) {
    for (;;) {
      Fd fd(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
      if (fd) return PartialFile(dir, std::move(fd), nullptr);
      const int error = errno;
      if (error == EINTR) continue;
      // A file system (or kernel) without nameless files: use a hidden name.
      if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) break;
      return shell::make_error(os_error_text(error));
    }
  }
  auto hidden = std::make_unique<HiddenPartialName>();
  const auto downloads = resolved_folder(folder.get());
  Fd fd;
  for (int attempt = 1; !fd; ++attempt) {
    hidden->name = new_hidden_name();
    if (downloads) keep_record(*hidden, *downloads);
    fd.reset(::openat(folder.get(), hidden->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644));
    const int error = errno;
    if (!fd) {
      hidden->drop_record();  // the name is not ours
      if ((error != EEXIST && error != EINTR) || attempt == 100) return shell::make_error(os_error_text(error));
    }
  }
  hidden->file = fd.get();
  hidden->folder = std::move(folder);
  g_hidden.insert(hidden.get());
  return PartialFile(dir, std::move(fd), std::move(hidden));
}

PartialFile::PartialFile(std::filesystem::path dir, Fd fd, std::unique_ptr<HiddenPartialName> hidden)
    : dir_(std::move(dir)), fd_(std::move(fd)), hidden_(std::move(hidden)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept = default;

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    discard();
    dir_ = std::move(other.dir_);
    fd_ = std::move(other.fd_);
    hidden_ = std::move(other.hidden_);
  }
  return *this;
}

PartialFile::~PartialFile() { discard(); }

void PartialFile::discard() {
  if (!hidden_) {
    fd_.reset();
    return;
  }
  std::lock_guard lock(g_mutex);
  drop();
}

// Closes the file and removes its hidden name and record. Under g_mutex
// where the file has a hidden name.
void PartialFile::drop() {
  fd_.reset();
  if (!hidden_) return;
  g_hidden.erase(hidden_.get());
  hidden_->remove();
  hidden_.reset();
}

shell::Result<void> PartialFile::write(const void* data, std::size_t size) {
  if (!write_all(fd_.get(), data, size)) return shell::make_error(os_error_text(errno));
  return {};
}

// Links the file under `path`: 0, or the system's error (EEXIST when
// anything is there already). Under g_mutex.
int PartialFile::link_as(const std::string& path) {
  if (!hidden_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }
  const int folder = hidden_->folder.get();
  const char* name = hidden_->name.c_str();
  if (::linkat(folder, name, AT_FDCWD, path.c_str(), 0) == 0) return 0;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  // No hard links here: move the hidden name instead, still never replacing.
  if (::renameat2(folder, name, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) return errno;
  hidden_->name.clear();
  return 0;
}

shell::Result<std::string> PartialFile::publish(std::string_view name) && {
  if (!plain_file_name(name)) return shell::make_error("invalid file name");
  std::string path = unique_download_path((dir_ / std::string(name)).string());
  std::lock_guard lock(g_mutex);
  if (g_let_go) return shell::make_error(std::string(kEnding));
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
    drop();
    return shell::make_error(text);
  }
  drop();  // the hidden name, if any, and its record
  return path;
}

shell::Result<std::filesystem::path> partial_records_folder(const shell::PathResolver& paths) {
  auto data = paths.data_dir();
  if (!data) return data.error();
  return *data / paths.identifier() / "partial-downloads";
}

void record_partial_files_in(std::filesystem::path folder) {
  std::lock_guard lock(g_mutex);
  g_records = std::move(folder);
}

void remove_partial_files(const std::filesystem::path& downloads) {
  std::filesystem::path folder;
  {
    std::lock_guard lock(g_mutex);
    folder = g_records;
  }
  if (folder.empty()) return;
  // Where the Downloads folder cannot be opened the records stay, for a
  // start that can.
  const Fd dir(open_downloads(downloads));
  if (!dir) return;
  const auto resolved = resolved_folder(dir.get());
  if (!resolved) return;
  const Fd records(open_records(folder, O_RDONLY));
  if (!records) return;
  // The names of the records' form, listed before any goes.
  std::vector<std::string> names;
  if (DIR* list = ::fdopendir(::fcntl(records.get(), F_DUPFD_CLOEXEC, 0))) {
    while (const dirent* entry = ::readdir(list)) {
      if (written_name(entry->d_name, kRecordPrefix)) names.emplace_back(entry->d_name);
    }
    ::closedir(list);
  }
  for (const std::string& name : names) {
    const Fd record(::openat(records.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!record) continue;
    struct stat info;
    // Locked: its writer lives (or locks do not work here). Unlinked since it
    // was listed: its writer removed it. Not a regular file: not a record.
    if (::flock(record.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(record.get(), &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_nlink == 0) {
      continue;
    }
    if (const auto text = read_record(record.get())) {
      if (const auto hidden = recorded_name(*text, *resolved)) remove_file_in(dir.get(), *hidden);
    }
    // A writer's record goes once it was read, whatever it names; it is
    // unlinked while still locked.
    ::unlinkat(records.get(), name.c_str(), 0);
  }
}

void let_go_of_partial_files() {
  std::lock_guard lock(g_mutex);
  g_let_go = true;
  const Fd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  for (HiddenPartialName* hidden : g_hidden) {
    // The file is closed before its name goes, while its writer may still be
    // writing: a folder over the network or FUSE would otherwise keep an open
    // file that loses its name under yet another hidden name until it is closed.
    if (nowhere) ::dup3(nowhere.get(), hidden->file, O_CLOEXEC);
    hidden->remove();
  }
  g_hidden.clear();
}

}  // namespace wisp
