// The failure page's text: the language of the notices, and the address and
// reason (both from outside) escaped into the HTML.

#include "app/failure_page.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FailurePageText, FollowsTheLanguageOfTheNotices) {
  const shell::LoadFailure failure{"https://example.test/start", "Could not connect"};
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  const std::string chinese = wisp::failure_page_html(failure);
  ::setenv("LANG", "en_US.UTF-8", 1);
  const std::string english = wisp::failure_page_html(failure);
  ::unsetenv("LANG");
  EXPECT_EQ(wisp::failure_page_html(failure), english);

  EXPECT_TRUE(has(english, "The service could not be reached"));
  EXPECT_TRUE(has(english, "Address: https://example.test/start"));
  EXPECT_TRUE(has(english, "Reason: Could not connect"));
  EXPECT_TRUE(has(english, ">Try again</button>"));
  EXPECT_TRUE(has(chinese, "无法连接到服务"));
  EXPECT_TRUE(has(chinese, "地址：https://example.test/start"));
  EXPECT_TRUE(has(chinese, "原因：Could not connect"));
  EXPECT_TRUE(has(chinese, ">重试</button>"));
  // Both retry by reloading: the page stands under the address that failed.
  EXPECT_TRUE(has(english, "onclick=\"location.reload()\""));
  EXPECT_TRUE(has(chinese, "onclick=\"location.reload()\""));
}

TEST(FailurePageText, AddressAndReasonAreEscaped) {
  ::setenv("LANG", "en_US.UTF-8", 1);
  const std::string html = wisp::failure_page_html(
      {"https://h.test/a?x=<script>alert(1)</script>&y=\"'", "bad <b>reason</b> & \xff more"});
  EXPECT_FALSE(has(html, "<script>"));
  EXPECT_FALSE(has(html, "<b>"));
  EXPECT_TRUE(has(html, "Address: https://h.test/a?x=&lt;script&gt;alert(1)&lt;/script&gt;&amp;y=&quot;&apos;</p>"));
  // A byte that is no UTF-8 becomes the replacement character.
  EXPECT_TRUE(has(html, "Reason: bad &lt;b&gt;reason&lt;/b&gt; &amp; \xEF\xBF\xBD more</p>"));
}

}  // namespace
