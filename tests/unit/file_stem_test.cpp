// The application identifier as a file name's stem: the identifiers in use
// stay as they are; anything that could leave the folder or clash becomes '_'.

#include "shell/src/file_stem.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(FileStem, KeepsSafeCharactersAndReplacesEveryOtherByte) {
  const struct {
    std::string identifier;
    std::string stem;
  } cases[] = {
      {"com.wisp.7b43dc", "com.wisp.7b43dc"},  // the program's
      {"engine.test", "engine.test"},          // the engine tests'
      {"Org.Example-App_2", "Org.Example-App_2"},
      {"a/b c", "a_b_c"},
      {"../x", ".._x"},
      {"caf\xc3\xa9", "caf__"},  // each byte of a non-ASCII character
      {std::string("a\0b", 3), "a_b"},
      {"", "app"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::file_stem(c.identifier), c.stem) << c.identifier;
}

}  // namespace
