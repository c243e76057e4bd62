#include "records/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "shell/utf8.hpp"

namespace wisp::json_text {
namespace {

// Whether a code point is shown as an escape in a quoted text: control
// characters, format characters and the like that print nothing visible.
bool shown_as_escape(std::uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return true;
  if (cp == 0xad) return true;
  if (cp >= 0x200b && cp <= 0x200f) return true;
  if (cp >= 0x2028 && cp <= 0x202e) return true;
  if (cp >= 0x2060 && cp <= 0x2064) return true;
  if (cp == 0xfeff || (cp >= 0xfff9 && cp <= 0xfffb)) return true;
  if (cp == 0xfffe || cp == 0xffff) return true;
  return false;
}

}  // namespace

std::string unexpected(const shell::Json& value) {
  switch (value.type()) {
    case shell::Json::value_t::null:
    case shell::Json::value_t::discarded:
      return "null";
    case shell::Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case shell::Json::value_t::number_integer:
      return unexpected_integer(value.get<std::int64_t>());
    case shell::Json::value_t::number_unsigned:
      return unexpected_unsigned(value.get<std::uint64_t>());
    case shell::Json::value_t::number_float:
      return unexpected_float(value.get<double>());
    case shell::Json::value_t::string:
      return unexpected_string(value.get_ref<const std::string&>());
    case shell::Json::value_t::array:
    case shell::Json::value_t::binary:  // a list of bytes, kept compact
      return "sequence";
    case shell::Json::value_t::object:
      return "map";
  }
  return "null";
}

std::string unexpected_integer(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string unexpected_unsigned(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string unexpected_float(double value) {
  return "floating point `" + format_f64(value) + "`";
}

// The text between quotation marks, with quotation mark, reverse solidus,
// NUL, tab, CR and LF as short escapes and other invisible characters as
// \u{hex}.
std::string unexpected_string(std::string_view value) {
  std::string out = "string \"";
  while (!value.empty()) {
    const auto c = shell::utf8_char(value);
    if (!c) {
      out += value.front();  // a byte that starts no character stays as it is
      value.remove_prefix(1);
      continue;
    }
    switch (c->code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (shown_as_escape(c->code)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c->code));
          out += buf;
        } else {
          out += value.substr(0, c->size);
        }
    }
    value.remove_prefix(c->size);
  }
  out += '"';
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out.append(found).append(", expected ").append(expected);
  return out;
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(n) + ", expected ";
  out.append(expected);
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out.append(name).append("`");
  return out;
}

std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out.append(name).append("`");
  return out;
}

// The digits and the decimal exponent of the shortest round-trip form come
// from the standard library; the layout is: digits D (n of them) times 10^k,
// with kk = n + k the position of the decimal point,
//   0 <= k and kk <= 16:  D, k zeros, ".0"        (772.0, 1e15 -> 1000000000000000.0)
//   0 < kk <= 16:         D with a point after kk  (12.34)
//   -5 < kk <= 0:         "0.", -kk zeros, D       (0.001234, 0.00001)
//   otherwise:            D[0], "." D[1..] if n > 1, "e", kk - 1  (1e16, 1.5e-7)
std::string format_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) out += '-';
  if (value == 0) return out + "0.0";

  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int n = static_cast<int>(digits.size());
  int kk = exp10 + 1;  // value = 0.D * 10^kk
  int k = kk - n;

  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace wisp::json_text
