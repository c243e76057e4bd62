#include "util/download_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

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

  std::string next(parent);
  next += base;
  next += '-';
  next += std::to_string(counter);
  if (has_extension) {
    next += '.';
    next += extension;
  }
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

shell::Result<ReservedFile> reserve_download_file(const std::filesystem::path& dir,
                                                   std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return shell::make_error("invalid file name");
  }
  std::string path = unique_download_path((dir / std::string(name)).string());
  std::uint32_t counter = 0;
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return ReservedFile{std::move(path), fd};
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EEXIST) return shell::make_error(os_error_text(error));
    // Taken since it was found free: move on along the same sequence.
    path = next_download_path(path, counter);
  }
}

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, not always in `buffer`.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace wisp
