#include "shell/script_text.hpp"

#include "shell/utf8.hpp"

namespace shell {
namespace {

void append_unicode_escape(std::string& out, char32_t code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

}  // namespace

std::string script_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    const auto c = utf8_char(text);
    if (!c) {
      out += "\\ufffd";  // a byte that starts no valid character
      text.remove_prefix(1);
      continue;
    }
    switch (c->code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': case '>':        // could end or start a script element around it
      case 0x2028: case 0x2029:  // end a line in older engines
        append_unicode_escape(out, c->code);
        break;
      default:
        if (c->code < 0x20 || c->code == 0x7F) append_unicode_escape(out, c->code);
        else out += text.substr(0, c->size);
    }
    text.remove_prefix(c->size);
  }
  out += '"';
  return out;
}

}  // namespace shell
