#include "downloads/download_name.hpp"

#include <sys/stat.h>

#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "shell/utf8.hpp"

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

bool taken(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string next_download_path(std::string_view path, std::uint32_t& counter) {
  const std::size_t slash = path.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view()
                                                                   : path.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!plain_file_name(name)) return std::string(path);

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
    base = base.substr(0, shell::utf8_char_start(base, kNameMax - suffix.size()));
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

}  // namespace wisp
