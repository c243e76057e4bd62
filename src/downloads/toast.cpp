#include "downloads/toast.hpp"

#include "downloads/language.hpp"
#include "shell/app.hpp"

namespace wisp {
namespace {

constexpr std::string_view kEnglish[] = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed, please check your network connection~",
};

constexpr std::string_view kChinese[] = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败，请检查你的网络连接~",
};

void append_unicode_escape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// Length of the well-formed UTF-8 sequence at the start of `text` (whose first
// byte is not ASCII), or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string download_notice_text(DownloadNotice kind) {
  auto index = static_cast<std::size_t>(kind);
  if (index > 2) index = 2;
  return std::string(chinese_wanted() ? kChinese[index] : kEnglish[index]);
}

std::string toast_script(std::string_view message) {
  std::string script = "wispToast(\"";
  script.reserve(message.size() + 16);
  std::size_t i = 0;
  while (i < message.size()) {
    const auto byte = static_cast<unsigned char>(message[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '"': script += "\\\""; break;
        case '\\': script += "\\\\"; break;
        case '\n': script += "\\n"; break;
        case '\r': script += "\\r"; break;
        case '\t': script += "\\t"; break;
        case '<': case '>': append_unicode_escape(script, byte); break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            append_unicode_escape(script, byte);
          } else {
            script += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(message.substr(i));
    if (length == 0) {
      script += "\\ufffd";  // a byte that starts no valid character
      ++i;
      continue;
    }
    const std::string_view sequence = message.substr(i, length);
    if (sequence == "\xE2\x80\xA8") {
      script += "\\u2028";  // line and paragraph separators end a line in older engines
    } else if (sequence == "\xE2\x80\xA9") {
      script += "\\u2029";
    } else {
      script += sequence;
    }
    i += length;
  }
  script += "\");";
  return script;
}

bool toast_in_page(const shell::App& app, std::string_view label, std::string_view message) {
  return app.eval_script(label, toast_script(message)).ok();
}

}  // namespace wisp
