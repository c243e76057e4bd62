// The download commands' file name: only the last component of the name a
// page gives is used, and a name that names no file is refused.

#include "downloads/commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(DownloadFileName, OnlyTheLastComponentIsUsed) {
  const std::pair<const char*, const char*> kept[] = {
      {"report.pdf", "report.pdf"},  {"../../etc/passwd", "passwd"},
      {"/abs/x.txt", "x.txt"},       {"a\\b.txt", "a\\b.txt"},
      {"dir/.env", ".env"},          {"...", "..."},
  };
  for (const auto& [given, used] : kept) {
    auto name = wisp::download_file_name(given);
    ASSERT_TRUE(name) << given;
    EXPECT_EQ(*name, used);
  }
  for (const std::string& given : std::vector<std::string>{"", ".", "..", "a/", "a/..", "/",
                                                            std::string("a\0b", 3),
                                                            std::string("x.txt\0/evil2", 12)}) {
    auto name = wisp::download_file_name(given);
    ASSERT_FALSE(name) << given;
    EXPECT_NE(name.error().message.find("invalid file name"), std::string::npos);
  }
}

}  // namespace
