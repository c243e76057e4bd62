/*
 * Picks the Chinese texts when LANG is valid UTF-8 beginning with "zh", for example "zh_CN.UTF-8".
 * An unset or invalid LANG means English.
 */
#include "downloads/language.hpp"

#include <glib.h>

#include <cstdlib>
#include <string_view>

namespace wisp {

bool chinese_wanted() {
  const char* lang = std::getenv("LANG");
  if (lang == nullptr) return false;
  std::string_view value(lang);
  if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return false;
  return value.size() >= 2 && value[0] == 'z' && value[1] == 'h';
}

}  // namespace wisp
