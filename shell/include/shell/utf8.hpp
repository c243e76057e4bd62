#pragma once
// Walking UTF-8 text: `utf8_char` decodes it a character at a time, for
// every reader that needs characters; the two others only look at which
// bytes start a character. Plain functions on the bytes given; safe on any
// thread.

#include <cstddef>
#include <optional>
#include <string_view>

namespace shell {

// A character of UTF-8 text: its code point and the bytes it takes.
struct Utf8Char {
  char32_t code = 0;
  std::size_t size = 0;
};

namespace detail {
std::optional<Utf8Char> utf8_multibyte_char(std::string_view text);
}

// The character `text` starts with; nothing when `text` is empty or does not
// start with a well-formed UTF-8 sequence (one cut short, an overlong form, a
// surrogate, or a code point above U+10FFFF). Each byte below 0x80 is a
// character of its own, a zero byte included.
inline std::optional<Utf8Char> utf8_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) return Utf8Char{lead, 1};
  return detail::utf8_multibyte_char(text);
}

// The number of UTF-16 code units that UTF-8 text stands for, counted by the
// bytes that start characters (one unit each, two for a lead byte from 0xF0
// on) without decoding them.
std::size_t utf16_length(std::string_view text);

// Where the character that holds byte `at` of `text` starts: `at` itself, or
// the nearest byte before it that is not a continuation byte (0 when there is
// none). `at` must be inside `text`.
std::size_t utf8_char_start(std::string_view text, std::size_t at);

}  // namespace shell
