/*
 * Builds a complete HTML page for a failed load. All fixed wording comes from one of two constant
 * tables, picked by chinese_wanted(). The failure's address and reason go through escaped() before
 * they are inserted, so text from the engine cannot add markup to the page.
 */
#include "app/failure_page.hpp"

#include <glib.h>

#include <string_view>

#include "downloads/language.hpp"

namespace wisp {
namespace {

struct FailureTexts {
  std::string_view lang;
  std::string_view heading;
  std::string_view address;
  std::string_view reason;
  std::string_view retry;
};

constexpr FailureTexts kEnglish{"en", "The service could not be reached", "Address: ", "Reason: ", "Try again"};
constexpr FailureTexts kChinese{"zh", "无法连接到服务", "地址：", "原因：", "重试"};

// `text` with HTML's special characters escaped; bytes that are not UTF-8
// become replacement characters.
std::string escaped(const std::string& text) {
  // The text is made valid UTF-8 first because g_markup_escape_text takes valid UTF-8 text.
  // g_autofree frees both GLib buffers when the function returns, after `markup` has been copied
  // into the returned std::string.
  g_autofree gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  g_autofree gchar* markup = g_markup_escape_text(valid, -1);
  return markup;
}

}  // namespace

std::string failure_page_html(const shell::LoadFailure& failure) {
  // The choice is all or nothing: the page never mixes the two languages.
  const FailureTexts& t = chinese_wanted() ? kChinese : kEnglish;
  std::string html = "<!doctype html><html lang=\"";
  html += t.lang;
  html += "\"><head><meta charset=\"utf-8\"><title>";
  html += t.heading;
  html +=
      "</title><style>"
      "body{font-family:sans-serif;color:#333;max-width:36em;margin:4em auto;padding:0 1.5em}"
      "h1{font-size:1.3em;font-weight:600}p{overflow-wrap:anywhere}"
      "button{font-size:1em;padding:.4em 1.4em;margin-top:1em}"
      "</style></head><body><h1>";
  html += t.heading;
  html += "</h1><p>";
  html += t.address;
  html += escaped(failure.uri);
  html += "</p><p>";
  html += t.reason;
  html += escaped(failure.reason);
  html += "</p><button id=\"retry\" autofocus onclick=\"location.reload()\">";
  html += t.retry;
  html += "</button></body></html>";
  return html;
}

}  // namespace wisp
