/*
 * Parses version text of the form major.minor.patch, with an optional "-pre" and "+build", into a
 * SemVer, and writes it back out. Parsing peels parts off the end: first the build metadata after
 * the first "+", then the pre-release after the first "-" in what remains, then three
 * dot-separated numbers. Each piece is checked before the next one is taken.
 */
#include <charconv>

#include "shell/context.hpp"

namespace shell {
namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones without leading zeros
// when `numeric_rule` is set (pre-release).
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    // For the last identifier the length is npos, which takes everything to the end; "rc.1" gives
    // "rc", then "1".
    std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    // Only pre-release identifiers refuse leading zeros: "01" fails there, while "0" passes, and
    // so does build metadata "001".
    if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Leading zeros are refused ("07" fails, "0" passes), and from_chars must consume the whole
  // piece and fit in 64 bits, so "1a" fails.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return make_error("invalid build metadata in `" + std::string(text) + "`");
    core = core.substr(0, plus);
  }
  if (size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return make_error("invalid pre-release in `" + std::string(text) + "`");
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = core.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return make_error("expected major.minor.patch in `" + std::string(text) + "`");
    std::string_view piece = core.substr(0, dot);
    if (!parse_number(piece, *parts[i])) return make_error("invalid version number `" + std::string(piece) + "` in `" + std::string(text) + "`");
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

}  // namespace shell
