// Glob patterns over window and web-view labels: "*" matches any run of
// characters, "?" one character, "[abc]" / "[a-z]" / "[!a-z]" one character of
// (or not of) a class, and "\x" the character x itself.

#include <string>
#include <string_view>

#include "shell/acl.hpp"
#include "star_match.hpp"

namespace shell {
namespace {

// Length of the class that starts at text[at] == '[', or 0 when it is not closed.
std::size_t class_length(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i < text.size() && (text[i] == '!' || text[i] == '^')) ++i;
  if (i < text.size() && text[i] == ']') ++i;  // a leading "]" is a member
  for (; i < text.size(); ++i) {
    if (text[i] == ']') return i - at + 1;
  }
  return 0;
}

// Whether `c` belongs to the class text "[...]".
bool class_matches(std::string_view cls, char c) {
  std::size_t i = 1;
  const std::size_t end = cls.size() - 1;  // the closing "]"
  bool negate = false;
  if (cls[i] == '!' || cls[i] == '^') {
    negate = true;
    ++i;
  }
  bool found = false;
  for (; i < end; ++i) {
    const char lo = cls[i];
    if (i + 2 < end && cls[i + 1] == '-') {  // a range "a-z"; a "-" at either end is a member
      const char hi = cls[i + 2];
      if (static_cast<unsigned char>(lo) <= static_cast<unsigned char>(c) &&
          static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
        found = true;
      i += 2;
    } else if (lo == c) {
      found = true;
    }
  }
  return found != negate;
}

// One token of the pattern: its length in the pattern text.
std::size_t token_length(std::string_view pattern, std::size_t at) {
  if (pattern[at] == '\\') return 2;
  if (pattern[at] == '[') return class_length(pattern, at);
  return 1;
}

bool token_matches(std::string_view token, char c) {
  if (token[0] == '?') return true;
  if (token[0] == '\\') return token[1] == c;
  if (token[0] == '[') return class_matches(token, c);
  return token[0] == c;
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 >= text.size())
      return make_error("invalid glob pattern \"" + std::string(text) + "\": dangling \"\\\"");
    if (text[i] == '[' && class_length(text, i) == 0)
      return make_error("invalid glob pattern \"" + std::string(text) + "\": unclosed \"[\"");
    i += (text[i] == '*') ? 1 : token_length(text, i);
  }
  GlobPattern out;
  out.text_ = std::string(text);
  return out;
}

bool GlobPattern::matches(std::string_view label) const {
  return star_match(text_, label, [](std::string_view pattern, std::size_t at, char c) -> std::size_t {
    const std::size_t length = token_length(pattern, at);
    return token_matches(pattern.substr(at, length), c) ? length : 0;
  });
}

}  // namespace shell
