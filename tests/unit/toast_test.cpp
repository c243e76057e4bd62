// Download notices: their texts, the language rule on LANG, and the toast
// script's string literal, which must carry any text to the page unchanged.

#include "downloads/toast.hpp"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/json.hpp"

using namespace std::string_literals;
using wisp::download_notice_text;
using wisp::DownloadNotice;
using wisp::toast_script;

namespace {

const std::string kEnglish[] = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed, please check your network connection~",
};
const std::string kChinese[] = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败，请检查你的网络连接~",
};

const DownloadNotice kKinds[] = {DownloadNotice::Start, DownloadNotice::Success, DownloadNotice::Failure};

// The notices the program shows have exactly these many bytes, the Chinese
// ones with their full-width punctuation.
TEST(DownloadNotice, TextsHaveTheirExactBytes) {
  struct Case {
    const char* lang;
    std::size_t sizes[3];
  };
  for (const Case& c : {Case{"en_US.UTF-8", {18, 49, 54}}, Case{"zh_CN.UTF-8", {16, 40, 43}}}) {
    SCOPED_TRACE(c.lang);
    ::setenv("LANG", c.lang, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(download_notice_text(kKinds[k]).size(), c.sizes[k]) << k;
  }
  EXPECT_NE(download_notice_text(DownloadNotice::Success).find("\xEF\xBC\x8C"), std::string::npos);  // full-width comma
  ::unsetenv("LANG");
}

TEST(DownloadNotice, LanguageFollowsLangOnEveryCall) {
  struct Case {
    std::optional<std::string> lang;
    bool chinese;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", true}, {"zh", true},    {"zhx", true},        {"en_US.UTF-8", false},
      {"ZH_CN", false},      {"Zh_CN", false}, {"z", false},         {"", false},
      {std::nullopt, false}, {"C", false},     {"zh\xff", false},   // not valid Unicode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang.value_or("(unset)"));
    if (c.lang) {
      ::setenv("LANG", c.lang->c_str(), 1);
    } else {
      ::unsetenv("LANG");
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(download_notice_text(kKinds[k]), c.chinese ? kChinese[k] : kEnglish[k]);
    }
  }
  ::unsetenv("LANG");
}

TEST(ToastScript, CallsTheToastFunctionWithTheText) {
  EXPECT_EQ(toast_script("Start downloading~"), "wispToast(\"Start downloading~\");");
  EXPECT_EQ(toast_script(kChinese[1]), "wispToast(\"" + kChinese[1] + "\");");
}

TEST(ToastScript, AnyTextArrivesUnchanged) {
  const std::string messages[] = {
      "say \"hi\"",
      "back\\slash \\\" \\n",
      "two\nlines\r\n\ttab",
      "</script><script>alert(1)</script>",
      "\");alert(1);(\"",
      "line\xE2\x80\xA8sep\xE2\x80\xA9para",
      "zero\0byte\x01\x1f\x7f"s,
      "emoji \xF0\x9F\x98\x80 and \xE4\xB8\xAD",
  };
  for (const std::string& message : messages) {
    SCOPED_TRACE(message);
    const std::string script = toast_script(message);
    const std::string prefix = "wispToast(";
    const std::string suffix = ");";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    ASSERT_GE(script.size(), prefix.size() + suffix.size());
    ASSERT_EQ(script.substr(script.size() - suffix.size()), suffix);
    const std::string literal =
        script.substr(prefix.size(), script.size() - prefix.size() - suffix.size());
    // The literal is a single string token that decodes to the message.
    EXPECT_EQ(shell::Json::parse(literal).get<std::string>(), message);
    // Nothing in it can end the line, the call or an enclosing script element.
    for (const char* bad : {"\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9", "</", "<"}) {
      EXPECT_EQ(literal.find(bad), std::string::npos) << "holds " << bad;
    }
  }
}

TEST(ToastScript, BrokenUtf8BecomesReplacementCharacters) {
  const std::string script = toast_script("a\xff" "b\xE4\xB8");
  EXPECT_EQ(script, "wispToast(\"a\\ufffdb\\ufffd\\ufffd\");");
}

}  // namespace
