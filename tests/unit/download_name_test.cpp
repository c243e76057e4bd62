// Free download names: the counter sequence, taken names, names that would
// grow too long, and the partial file that gets its free name only when it
// is complete (by either kind of staging: nameless or hidden).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "downloads/download_name.hpp"
#include "downloads/partial_file.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using test_support::TempDir;
using wisp::PartialFile;
using wisp::unique_download_path;

namespace {

void make_file(const fs::path& path) { std::ofstream(path) << "taken"; }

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

const std::vector<PartialFile::Kind> kKinds = {PartialFile::Kind::Unnamed, PartialFile::Kind::Hidden};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Writes `content` into a new partial file of `kind` in `dir` and publishes it as `name`.
shell::Result<std::string> save(const fs::path& dir, const std::string& name, PartialFile::Kind kind,
                               const std::string& content = "new") {
  auto file = PartialFile::create(dir, kind);
  if (!file) return file.error();
  if (auto written = file->write(content.data(), content.size()); !written) return written.error();
  return std::move(*file).publish(name);
}

// A hidden partial file made in `dir` by another process that then ends
// without any clean-up, as a killed one does.
bool leave_hidden_file_of_a_killed_writer(const fs::path& dir) {
  const pid_t writer = ::fork();
  if (writer == 0) ::_exit(PartialFile::create(dir, PartialFile::Kind::Hidden) ? 0 : 1);
  int status = 0;
  return ::waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DownloadName, ExamplesForLookingAndForPublishing) {
  for (const Case& c : kCases) {
    for (const auto kind : kKinds) {
      SCOPED_TRACE(c.wanted + " -> " + c.expected + (kind == PartialFile::Kind::Hidden ? " (hidden)" : ""));
      TempDir dir;
      for (const auto& name : c.taken_files) make_file(dir.path() / name);
      for (const auto& name : c.taken_folders) fs::create_directory(dir.path() / name);

      EXPECT_EQ(unique_download_path((dir.path() / c.wanted).string()),
                (dir.path() / c.expected).string());

      auto saved = save(dir.path(), c.wanted, kind);
      ASSERT_TRUE(saved) << saved.error().message;
      EXPECT_EQ(*saved, (dir.path() / c.expected).string());
      EXPECT_EQ(read_file(*saved), "new");
      // Nothing that was there before was touched, and nothing else is left.
      for (const auto& name : c.taken_files) EXPECT_EQ(read_file(dir.path() / name), "taken");
      std::set<std::string> expected(c.taken_files.begin(), c.taken_files.end());
      expected.insert(c.taken_folders.begin(), c.taken_folders.end());
      expected.insert(c.expected);
      EXPECT_EQ(listing(dir.path()), expected);
    }
  }
}

TEST(DownloadName, ATakenLongNameSavedAgainGivesNewFiles) {
  TempDir dir;
  make_file(dir.path() / kLongWide);
  std::set<std::string> names{kLongWide};
  for (int i = 0; i < 3; ++i) {
    auto saved = save(dir.path(), kLongWide, PartialFile::Kind::Unnamed);
    ASSERT_TRUE(saved) << saved.error().message;
    const std::string name = fs::path(*saved).filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  EXPECT_EQ(listing(dir.path()), names);
}

TEST(DownloadName, PublishingNeverWritesThroughALink) {
  for (const auto kind : kKinds) {
    TempDir dir;
    // A dangling link looks free to a metadata query, but linking the file
    // refuses it: the download moves on instead of creating the target.
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "x.txt");
    auto saved = save(dir.path(), "x.txt", kind);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, (dir.path() / "x-1.txt").string());
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
  }
}

TEST(DownloadName, ConcurrentPublishesGetDistinctFiles) {
  TempDir dir;
  constexpr int kThreads = 32;
  std::vector<std::string> paths(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto saved = save(dir.path(), "report.pdf", kKinds[i % 2]);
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

TEST(DownloadName, UnfinishedFilesLeaveNoName) {
  TempDir dir;
  make_file(dir.path() / "notes.txt");
  make_file(dir.path() / ".hidden");
  const std::set<std::string> before = listing(dir.path());

  auto missing = PartialFile::create(dir.path() / "no-such-folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  for (const auto kind : kKinds) {
    // Dropped unpublished, or refused a name: nothing stays.
    { auto dropped = PartialFile::create(dir.path(), kind); ASSERT_TRUE(dropped); }
    for (const char* name : {"", ".", "..", "a/b"}) {
      EXPECT_FALSE(save(dir.path(), name, kind)) << name;
    }
    EXPECT_EQ(listing(dir.path()), before);
  }

  // A nameless file never shows; a hidden one left by a run that was killed
  // is removed at the next start, and nothing else is.
  auto unnamed = PartialFile::create(dir.path(), PartialFile::Kind::Unnamed);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(listing(dir.path()), before);
  TempDir records;
  wisp::record_partial_files_in(records.path());
  ASSERT_TRUE(leave_hidden_file_of_a_killed_writer(dir.path()));
  EXPECT_EQ(listing(dir.path()).size(), before.size() + 1);
  wisp::remove_partial_files(dir.path());
  wisp::record_partial_files_in({});
  EXPECT_EQ(listing(dir.path()), before);
}

// A hidden partial file is swept only when a record in the private folder
// names it and no live writer holds that record: a user's file and a
// page-saved file named like partial files, and the file of a download still
// under way, all stay.
TEST(DownloadName, TheSweepRemovesOnlyRecordedFilesOfWritersThatAreGone) {
  TempDir dir;
  TempDir records;
  wisp::record_partial_files_in(records.path() / "partial-downloads");
  make_file(dir.path() / ".tandrel-partial-mine.txt");
  make_file(dir.path() / (".tandrel-partial-" + std::to_string(::getpid()) + "-Ab12Cd"));
  auto page_saved = save(dir.path(), ".tandrel-partial-notes.txt", PartialFile::Kind::Hidden);
  ASSERT_TRUE(page_saved) << page_saved.error().message;
  const std::set<std::string> kept = listing(dir.path());

  auto live = PartialFile::create(dir.path(), PartialFile::Kind::Hidden);
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->write("whole", 5));
  ASSERT_TRUE(leave_hidden_file_of_a_killed_writer(dir.path()));
  ASSERT_EQ(listing(dir.path()).size(), kept.size() + 2);

  wisp::remove_partial_files(dir.path());
  const std::set<std::string> after = listing(dir.path());
  EXPECT_EQ(after.size(), kept.size() + 1);
  for (const auto& name : kept) EXPECT_TRUE(after.count(name)) << name;

  // The live download ends as ever, and leaves no record behind.
  auto saved = std::move(*live).publish("report.pdf");
  wisp::record_partial_files_in({});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(read_file(*saved), "whole");
  std::set<std::string> expected = kept;
  expected.insert("report.pdf");
  EXPECT_EQ(listing(dir.path()), expected);
  EXPECT_TRUE(fs::is_empty(records.path() / "partial-downloads"));
}

// Every path under `root`, not through links: a file with its content, a
// link with its target, a folder with a slash.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).string();
    if (entry.is_symlink()) {
      entries[path] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[path] = "/";
    } else {
      entries[path] = read_file(entry.path());
    }
  }
  return entries;
}

// The working folder set to `folder` for as long as it lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// "@" in `text` stands for `root`.
std::string at_root(std::string text, const fs::path& root) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root.string());
  return text;
}

// One record of a gone writer, written by anyone, meets the sweep: it removes
// only the regular file it names directly in the Downloads folder, named by
// exactly that folder's text. Each case has a tree of its own, swept from a
// working folder outside Downloads that holds a file of the same name.
TEST(DownloadName, ARecordRemovesOnlyAHiddenFileDirectlyInDownloads) {
  struct SweepCase {
    const char* what;
    const char* downloads;  // "@" is the case's folder
    const char* record;
    const char* removed;        // relative to the case's folder; nullptr: nothing
    bool record_stays = false;  // the sweep did not read it
  };
  const SweepCase cases[] = {
      {"the good case", "@/Downloads", "@/Downloads/.tandrel-partial-1-a\n", "Downloads/.tandrel-partial-1-a"},
      {"Downloads named with a trailing slash", "@/Downloads/", "@/Downloads/.tandrel-partial-1-a\n",
       "Downloads/.tandrel-partial-1-a"},
      {"another folder", "@/Downloads", "@/outside/.tandrel-partial-1-a\n", nullptr},
      {"a relative name", "@/Downloads", ".tandrel-partial-1-a\n", nullptr},
      {"a relative Downloads folder", "../Downloads", "../Downloads/.tandrel-partial-1-a\n", nullptr, true},
      {"out of Downloads by ..", "@/Downloads", "@/Downloads/../outside/.tandrel-partial-1-a\n", nullptr},
      {"a folder in Downloads", "@/Downloads", "@/Downloads/sub/.tandrel-partial-1-a\n", nullptr},
      {"a link to a folder outside", "@/Downloads", "@/linked/.tandrel-partial-1-a\n", nullptr},
      {"a link to Downloads", "@/Downloads", "@/alias/.tandrel-partial-1-a\n", nullptr},
      {"Downloads is a link outside, named with a trailing slash", "@/Downloads-link/",
       "@/Downloads-link/.tandrel-partial-1-a\n", nullptr, true},
      {"a line's end in the folder", "@/Down\nloads", "@/Down\nloads/.tandrel-partial-1-a\n", nullptr},
      {"cut short", "@/Downloads", "@/Downloads/.tandrel-partial-1-a", nullptr},
      {"a link at the hidden name", "@/Downloads", "@/Downloads/.tandrel-partial-1-link\n", nullptr},
      {"a name that is not hidden", "@/Downloads", "@/Downloads/report.pdf\n", nullptr},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const fs::path& r = root.path();
    for (const char* folder : {"Downloads/sub", "outside", "Down\nloads", "records"}) {
      fs::create_directories(r / folder);
    }
    for (const char* file : {"Downloads/.tandrel-partial-1-a", "Downloads/sub/.tandrel-partial-1-a",
                             "Downloads/report.pdf", "outside/.tandrel-partial-1-a",
                             "Down\nloads/.tandrel-partial-1-a"}) {
      make_file(r / file);
    }
    fs::create_symlink("../outside/.tandrel-partial-1-a", r / "Downloads/.tandrel-partial-1-link");
    fs::create_directory_symlink("outside", r / "linked");
    fs::create_directory_symlink("Downloads", r / "alias");
    fs::create_directory_symlink("outside", r / "Downloads-link");
    const fs::path record = r / "records" / "tandrel-partial-1-a";
    std::ofstream(record, std::ios::binary) << at_root(c.record, r);
    std::map<std::string, std::string> expected = tree(r);

    wisp::record_partial_files_in(r / "records");
    {
      const WorkingFolder outside(r / "outside");
      wisp::remove_partial_files(at_root(c.downloads, r));
    }
    wisp::record_partial_files_in({});

    if (c.removed) expected.erase(c.removed);
    if (!c.record_stays) expected.erase(fs::relative(record, r).string());
    EXPECT_EQ(tree(r), expected);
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
