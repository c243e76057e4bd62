// The built-in configuration texts are embedded byte for byte, so their
// layout is part of what the program carries: the shell text is indented
// with tabs and ends its lines with CR LF (none after the last line), the
// application text is indented with four spaces and ends every line with LF.
// A checkout or an editor that converts either breaks this test.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "embedded.hpp"

namespace {

struct Layout {
  const char* name;
  std::string_view text;
  std::string_view indent;    // one level of indentation
  std::string_view line_end;  // between lines
  bool ends_with_line_end;    // after the last line too
};

// Checks every line's indentation against the nesting depth of brackets
// outside strings, and every line end.
void expect_layout(const Layout& layout) {
  SCOPED_TRACE(layout.name);
  std::string_view rest = layout.text;
  int depth = 0;
  int line = 0;
  while (!rest.empty()) {
    ++line;
    const std::size_t end = rest.find('\n');
    std::string_view content = rest.substr(0, end);
    const bool last = end == std::string_view::npos;
    if (!last) {
      const std::size_t end_size = layout.line_end.size();
      ASSERT_GE(end + 1, end_size) << "line " << line;
      ASSERT_EQ(rest.substr(end + 1 - end_size, end_size), layout.line_end) << "line " << line;
      content = rest.substr(0, end + 1 - end_size);
    }
    EXPECT_EQ(content.find('\r'), std::string_view::npos) << "line " << line;

    const std::size_t first = content.find_first_not_of(" \t");
    ASSERT_NE(first, std::string_view::npos) << "blank line " << line;
    const bool closes = content[first] == '}' || content[first] == ']';
    std::string expected_indent;
    for (int i = 0; i < depth - (closes ? 1 : 0); ++i) expected_indent += layout.indent;
    EXPECT_EQ(content.substr(0, first), expected_indent) << "line " << line;

    bool in_string = false;
    for (std::size_t i = first; i < content.size(); ++i) {
      const char c = content[i];
      if (in_string) {
        if (c == '\\') ++i;
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        --depth;
      }
    }
    if (last) {
      EXPECT_FALSE(layout.ends_with_line_end) << "no line end after the last line";
      break;
    }
    rest.remove_prefix(end + 1);
    if (rest.empty()) {
      EXPECT_TRUE(layout.ends_with_line_end) << "a line end after the last line";
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_GT(line, 10);
}

TEST(ConfigLayout, BuiltInTextsKeepTheirIndentationAndLineEnds) {
  const Layout layouts[] = {
      {"shell text", wisp::embedded::shell_config_text, "\t", "\r\n", false},
      {"application text", wisp::embedded::app_config_text, "    ", "\n", true},
  };
  for (const Layout& layout : layouts) expect_layout(layout);
}

}  // namespace
