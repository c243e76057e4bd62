#pragma once
// Matching a pattern in which "*" stands for any run of characters (also
// none) against a text. Everything between the stars is read as tokens by
// the caller: `token(pattern, at, c)` gives the length of the token that
// starts at pattern[at] when it matches the character c, and 0 when it does
// not. A failed token sends the match back to the last star, which then takes
// one more character; earlier stars never need to take more, so the work
// stays within pattern length times text length.

#include <cstddef>
#include <string_view>

namespace shell {

template <typename Token>
bool star_match(std::string_view pattern, std::string_view text, Token token) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
      continue;
    }
    if (p < pattern.size()) {
      if (const std::size_t length = token(pattern, p, text[t]); length > 0) {
        p += length;
        ++t;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star + 1;
    t = ++resume;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Every byte but "*" stands for itself.
inline bool star_match(std::string_view pattern, std::string_view text) {
  return star_match(pattern, text, [](std::string_view pattern, std::size_t at, char c) -> std::size_t {
    return pattern[at] == c ? 1 : 0;
  });
}

}  // namespace shell
