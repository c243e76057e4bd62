/*
 * Maps an identifier byte by byte to a file-name stem: "my app/x" becomes "my_app_x".
 */
#include "file_stem.hpp"

#include <glib.h>

namespace shell {

std::string file_stem(std::string_view identifier) {
  std::string stem;
  stem.reserve(identifier.size());
  for (char c : identifier) {
    stem.push_back(g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_' ? c : '_');
  }
  return stem.empty() ? std::string("app") : stem;
}

}  // namespace shell
