// Taking characters out of UTF-8 text.

#include <gtest/gtest.h>

#include <string>

#include "shell/utf8.hpp"

using namespace std::string_literals;

namespace {

// The edges of well-formed UTF-8: the first and last sequence of each
// length and of each range whose second byte is narrowed, and the forms
// just outside them.
TEST(Utf8, ACharacterIsAWellFormedSequence) {
  struct Case {
    std::string text;
    char32_t code;     // when well-formed
    std::size_t size;  // 0 when not
  };
  const Case cases[] = {
      {"\0x"s, 0, 1},
      {"\x7f", 0x7f, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7ff, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xd7ff, 3},
      {"\xee\x80\x80", 0xe000, 3},
      {"\xef\xbf\xbf", 0xffff, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10ffff, 4},
      {"\xc3\xa9x", 0xe9, 2},
      {"\xc0\x80", 0, 0},              // overlong
      {"\xc1\xbf", 0, 0},              // overlong
      {"\xe0\x9f\xbf", 0, 0},          // overlong
      {"\xf0\x8f\xbf\xbf", 0, 0},      // overlong
      {"\xed\xa0\x80", 0, 0},          // surrogate
      {"\xed\xbf\xbf", 0, 0},          // surrogate
      {"\xf4\x90\x80\x80", 0, 0},      // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xf8\x88\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},                  // a continuation byte alone
      {"\xff", 0, 0},
      {"\xe2\x82", 0, 0},              // cut short
      {"\xe2\x82x", 0, 0},
      {"\xe2\x00\xac"s, 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const auto got = shell::utf8_char(c.text);
    ASSERT_EQ(got.has_value(), c.size != 0);
    if (!got) continue;
    EXPECT_EQ(got->code, c.code);
    EXPECT_EQ(got->size, c.size);
  }
}

TEST(Utf8, Utf16UnitsAndCharacterStarts) {
  EXPECT_EQ(shell::utf16_length(""), 0u);
  EXPECT_EQ(shell::utf16_length("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 5u);

  const std::string text = "a\xe2\x82\xac\xf0\x9f\x98\x80";
  const std::size_t starts[] = {0, 1, 1, 1, 4, 4, 4, 4};
  for (std::size_t at = 0; at < text.size(); ++at) EXPECT_EQ(shell::utf8_char_start(text, at), starts[at]) << at;
  EXPECT_EQ(shell::utf8_char_start("\x80\x80", 1), 0u);
}

}  // namespace
