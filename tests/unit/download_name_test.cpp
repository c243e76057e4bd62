// Free download names: the counter sequence, taken names, and reservation of
// a name by creating its file exclusively.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/download_name.hpp"

namespace fs = std::filesystem;
using wisp::reserve_download_file;
using wisp::unique_download_path;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "download-name-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void make_file(const fs::path& path) { std::ofstream(path) << "taken"; }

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
};

TEST(DownloadName, ExamplesForLookingAndForReserving) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.wanted + " -> " + c.expected);
    TempDir dir;
    for (const auto& name : c.taken_files) make_file(dir.path() / name);
    for (const auto& name : c.taken_folders) fs::create_directory(dir.path() / name);

    EXPECT_EQ(unique_download_path((dir.path() / c.wanted).string()),
              (dir.path() / c.expected).string());

    auto reserved = reserve_download_file(dir.path(), c.wanted);
    ASSERT_TRUE(reserved) << reserved.error().message;
    EXPECT_EQ(reserved->path, (dir.path() / c.expected).string());
    ::close(reserved->fd);
    EXPECT_EQ(fs::file_size(reserved->path), 0u);
    // Nothing that was there before was touched.
    for (const auto& name : c.taken_files) EXPECT_EQ(fs::file_size(dir.path() / name), 5u);
  }
}

TEST(DownloadName, ReservationNeverWritesThroughALink) {
  TempDir dir;
  // A dangling link looks free to a metadata query, but creating the file
  // exclusively refuses it: the download moves on instead of creating the target.
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "x.txt");
  auto reserved = reserve_download_file(dir.path(), "x.txt");
  ASSERT_TRUE(reserved) << reserved.error().message;
  ::close(reserved->fd);
  EXPECT_EQ(reserved->path, (dir.path() / "x-1.txt").string());
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

TEST(DownloadName, ConcurrentReservationsGetDistinctFiles) {
  TempDir dir;
  constexpr int kThreads = 32;
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto reserved = reserve_download_file(dir.path(), "report.pdf");
      if (!reserved) return;
      paths[i] = reserved->path;
      ::close(reserved->fd);
    });
  }
  for (auto& t : threads) t.join();

  std::set<std::string> expected{(dir.path() / "report.pdf").string()};
  for (int i = 1; i < kThreads; ++i) {
    expected.insert((dir.path() / ("report-" + std::to_string(i) + ".pdf")).string());
  }
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
}

TEST(DownloadName, ReservationErrorsAreSystemTexts) {
  TempDir dir;
  auto missing = reserve_download_file(dir.path() / "no-such-folder", "a.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(reserve_download_file(dir.path(), name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DownloadName, NamelessPathsComeBackUnchanged) {
  TempDir dir;
  for (const std::string& path : {dir.path().string() + "/", dir.path().string() + "/..",
                                  dir.path().string() + "/."}) {
    EXPECT_EQ(unique_download_path(path), path);
  }
}

}  // namespace
