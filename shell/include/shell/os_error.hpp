#pragma once
// The text of a system error, as every error of the shell and the
// application that comes from an errno value words it.

#include <string>

namespace shell {

// "<system message> (os error <code>)", the message in the locale's words.
std::string os_error_text(int code);

}  // namespace shell
