// Download names: plain file names, and free names: the counter sequence,
// taken names, names that would grow too long, and the free name a complete
// download gets, by either kind of partial file (nameless or hidden), also
// when many are published at once.

#include "downloads/download_name.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "downloads/partial_file.hpp"
#include "tests/support/files.hpp"
#include "tests/support/publish.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace test_support;
using wisp::PartialFile;
using wisp::unique_download_path;

namespace {

std::string repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Names of 255 bytes, the most a file name can have.
const std::string kLong = std::string(251, 'a') + ".pdf";
const std::string kLongWide = repeat("\u00e9", 125) + "x.pdf";  // two-byte characters

struct Case {
  std::string wanted;
  std::vector<std::string> taken_files;
  std::vector<std::string> taken_folders;
  std::string expected;
};

const std::vector<Case> kCases = {
    {"report.pdf", {}, {}, "report.pdf"},
    {"README", {}, {}, "README"},
    {"report.pdf", {"report.pdf"}, {}, "report-1.pdf"},
    {"report.pdf", {"report.pdf", "report-1.pdf"}, {}, "report-2.pdf"},
    {"report.pdf", {"report.pdf", "report-2.pdf"}, {}, "report-1.pdf"},
    {"report-3.pdf", {"report-3.pdf"}, {}, "report-4.pdf"},
    {"my-report.pdf", {"my-report.pdf"}, {}, "my-report-1.pdf"},
    {"2024-01-05.csv", {"2024-01-05.csv"}, {}, "2024-01-6.csv"},
    {"scan-007.png", {"scan-007.png"}, {}, "scan-8.png"},
    {"a-+5.txt", {"a-+5.txt"}, {}, "a-6.txt"},
    {"a-.txt", {"a-.txt"}, {}, "a--1.txt"},
    {"archive.tar.gz", {"archive.tar.gz"}, {}, "archive.tar-1.gz"},
    {"photo.jpg", {}, {"photo.jpg"}, "photo-1.jpg"},
    // Names without an extension count on in the same way.
    {"README", {"README"}, {}, "README-1"},
    {"README", {"README", "README-1"}, {}, "README-2"},
    {".env", {".env"}, {}, ".env-1"},
    // A suffix at the 32-bit maximum does not wrap; one above it is plain text.
    {"a-4294967295.txt", {"a-4294967295.txt"}, {}, "a-4294967295-1.txt"},
    {"a-4294967295.txt", {"a-4294967295.txt", "a-4294967295-1.txt"}, {}, "a-4294967295-2.txt"},
    {"a-4294967296.txt", {"a-4294967296.txt"}, {}, "a-4294967296-1.txt"},
    {"a-4294967294.txt", {"a-4294967294.txt"}, {}, "a-4294967295.txt"},
    // A counted name longer than a file name can be gets a shorter stem,
    // cut between characters.
    {kLong, {kLong}, {}, std::string(249, 'a') + "-1.pdf"},
    {kLong, {kLong, std::string(249, 'a') + "-1.pdf"}, {}, std::string(249, 'a') + "-2.pdf"},
    {std::string(249, 'a') + "-9.pdf", {std::string(249, 'a') + "-9.pdf"}, {},
     std::string(248, 'a') + "-10.pdf"},
    {kLongWide, {kLongWide}, {}, repeat("\u00e9", 124) + "-1.pdf"},
};

TEST(DownloadName, ExamplesForLookingAndForPublishing) {
  for (const Case& c : kCases) {
    for (const auto kind : kPartialFileKinds) {
      SCOPED_TRACE(c.wanted + " -> " + c.expected + (kind == PartialFile::Kind::Hidden ? " (hidden)" : ""));
      TempDir dir;
      for (const auto& name : c.taken_files) write_file(dir.path() / name, "taken");
      for (const auto& name : c.taken_folders) fs::create_directory(dir.path() / name);

      EXPECT_EQ(unique_download_path((dir.path() / c.wanted).string()),
                (dir.path() / c.expected).string());

      auto saved = publish_new_file(dir.path(), c.wanted, kind);
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(*saved, (dir.path() / c.expected).string());
      EXPECT_EQ(read_file(*saved), "new");
      // Nothing that was there before was touched, and nothing else is left.
      for (const auto& name : c.taken_files) EXPECT_EQ(read_file(dir.path() / name), "taken");
      std::set<std::string> expected(c.taken_files.begin(), c.taken_files.end());
      expected.insert(c.taken_folders.begin(), c.taken_folders.end());
      expected.insert(c.expected);
      EXPECT_EQ(file_names(dir.path()), expected);
    }
  }
}

TEST(DownloadName, ATakenLongNameSavedAgainGivesNewFiles) {
  TempDir dir;
  write_file(dir.path() / kLongWide, "taken");
  std::set<std::string> names{kLongWide};
  for (int i = 0; i < 3; ++i) {
    auto saved = publish_new_file(dir.path(), kLongWide, PartialFile::Kind::Unnamed);
    ASSERT_TRUE(saved) << saved.error().message;
    const std::string name = fs::path(*saved).filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(file_names(dir.path()), names);
}

TEST(DownloadName, ConcurrentPublishesGetDistinctFiles) {
  TempDir dir;
  constexpr int kThreads = 32;
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto saved = publish_new_file(dir.path(), "report.pdf", kPartialFileKinds[i % 2]);
      if (saved) paths[i] = *saved;
    });
  }
  for (auto& t : threads) t.join();

  std::set<std::string> expected{(dir.path() / "report.pdf").string()};
  for (int i = 1; i < kThreads; ++i) {
    expected.insert((dir.path() / ("report-" + std::to_string(i) + ".pdf")).string());
  }
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
}

TEST(DownloadName, PlainFileNamesAreSingleComponents) {
  for (const char* name : {"report.pdf", ".env", "...", "a\\b.txt", " ", "-1"}) {
    EXPECT_TRUE(wisp::plain_file_name(name)) << name;
  }
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "a/", "/", std::string("a\0b", 3),
                                                           std::string("\0", 1)}) {
    EXPECT_FALSE(wisp::plain_file_name(name)) << name;
  }
}

TEST(DownloadName, NamelessPathsComeBackUnchanged) {
  TempDir dir;
  for (const std::string& path : {dir.path().string() + "/", dir.path().string() + "/..",
                                  dir.path().string() + "/."}) {
    EXPECT_EQ(unique_download_path(path), path);
  }
}

}  // namespace
