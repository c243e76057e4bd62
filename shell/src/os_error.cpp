/*
 * Formats an errno code as the system's message plus the number.
 */
#include "shell/os_error.hpp"

#include <glib.h>

namespace shell {

std::string os_error_text(int code) {
  return std::string(g_strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace shell
