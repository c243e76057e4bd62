#pragma once
// Text that goes into a script evaluated in a page. Safe on any thread.

#include <string>
#include <string_view>

namespace shell {

// A JavaScript string literal, quotation marks included, that evaluates to
// `text`. Nothing in it can end the line, the call around it or an enclosing
// script element: quotation mark, reverse solidus, control characters,
// `<`, `>` and the line and paragraph separators are escapes; every other
// character stays as it is. Each byte that starts no well-formed UTF-8
// character becomes U+FFFD.
std::string script_string(std::string_view text);

}  // namespace shell
