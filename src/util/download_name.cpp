#include "util/download_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <utility>

namespace wisp {
namespace {

// Decimal digits with an optional leading plus sign, at most 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The longest file name (one path component) the file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// The hidden names of files being written where nameless files are not to be had.
constexpr std::string_view kPartialPrefix = ".tandrel-partial-";

// One path component naming a file: not empty, ".", "..", and without "/" or a zero byte.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool taken(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string next_download_path(std::string_view path, std::uint32_t& counter) {
  const std::size_t slash = path.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view()
                                                                   : path.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::string(path);

  // Only the last dot separates the extension, and a leading dot does not:
  // ".env" is all stem.
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot + 1) : std::string_view();

  std::string_view base = stem;
  const std::size_t dash = stem.rfind('-');
  std::optional<std::uint32_t> number;
  if (dash != std::string_view::npos) number = parse_u32(stem.substr(dash + 1));
  if (number && *number == std::numeric_limits<std::uint32_t>::max()) {
    // The counter cannot go higher: start a new one after the whole stem.
    counter = 1;
  } else if (number) {
    base = stem.substr(0, dash);
    counter = *number + 1;
  } else {
    ++counter;
  }

  std::string suffix = "-" + std::to_string(counter);
  if (has_extension) {
    suffix += '.';
    suffix += extension;
  }
  if (base.size() + suffix.size() > kNameMax && suffix.size() < kNameMax) {
    // Too long for a file name: cut the stem, never inside a character.
    std::size_t keep = kNameMax - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    base = base.substr(0, keep);
  }
  std::string next(parent);
  next += base;
  next += suffix;
  return next;
}

std::string unique_download_path(std::string_view wanted) {
  std::string path(wanted);
  std::uint32_t counter = 0;
  while (taken(path)) {
    std::string next = next_download_path(path, counter);
    if (next == path) break;  // no name to count on
    path = std::move(next);
  }
  return path;
}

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
