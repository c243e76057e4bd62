/*
 * Small UTF-8 helpers on top of GLib: decoding one character, counting UTF-16 units, and finding a
 * character's start.
 */
#include "shell/utf8.hpp"

#include <glib.h>

namespace shell {

std::optional<Utf8Char> detail::utf8_multibyte_char(std::string_view text) {
  // Negative results, seen as the two largest values, mean malformed or cut short.
  const gunichar code = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
  if (code >= static_cast<gunichar>(-2)) return std::nullopt;
  return Utf8Char{code, static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data())};
}

std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Each byte that is not a continuation byte starts a character, and a lead byte of 0xF0 or
    // above starts a four-byte character that takes a surrogate pair, so it counts twice.
    if ((byte & 0xc0) != 0x80) ++n;
    if (byte >= 0xf0) ++n;
  }
  return n;
}

std::size_t utf8_char_start(std::string_view text, std::size_t at) {
  // Searching before at + 1 finds a character that starts at `at` itself.
  const char* start = g_utf8_find_prev_char(text.data(), text.data() + at + 1);
  return start ? static_cast<std::size_t>(start - text.data()) : 0;
}

}  // namespace shell
