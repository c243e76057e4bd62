// The partial file of a download: it gets its name only when it is complete
// and never through a link, leaves nothing when it is not, the start-up
// sweep removes only the hidden files of writers that are gone, named by
// their records directly in the Downloads folder, and the orderly end lets go
// of the files still being written.

#include "downloads/partial_file.hpp"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/support/publish.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace test_support;
using wisp::PartialFile;

namespace {

// A hidden partial file made in `dir` by another process that then ends
// without any clean-up, as a killed one does.
bool leave_hidden_file_of_a_killed_writer(const fs::path& dir) {
  const pid_t writer = ::fork();
  if (writer == 0) ::_exit(PartialFile::create(dir, PartialFile::Kind::Hidden) ? 0 : 1);
  int status = 0;
  return ::waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PartialFile, PublishingNeverWritesThroughALink) {
  for (const auto kind : kPartialFileKinds) {
    TempDir dir;
    // A dangling link looks free to a metadata query, but linking the file
    // refuses it: the download moves on instead of creating the target.
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "x.txt");
    auto saved = publish_new_file(dir.path(), "x.txt", kind);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, (dir.path() / "x-1.txt").string());
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
  }
}

TEST(PartialFile, UnfinishedFilesLeaveNoName) {
  TempDir dir;
  write_file(dir.path() / "notes.txt", "taken");
  write_file(dir.path() / ".hidden", "taken");
  const std::set<std::string> before = file_names(dir.path());

  auto missing = PartialFile::create(dir.path() / "no-such-folder");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  for (const auto kind : kPartialFileKinds) {
    // Dropped unpublished, or refused a name: nothing stays.
    { auto dropped = PartialFile::create(dir.path(), kind); ASSERT_TRUE(dropped); }
    for (const char* name : {"", ".", "..", "a/b"}) {
      EXPECT_FALSE(publish_new_file(dir.path(), name, kind)) << name;
    }
    EXPECT_EQ(file_names(dir.path()), before);
  }

  // A nameless file never shows; a hidden one left by a run that was killed
  // is removed at the next start, and nothing else is: also where the
  // Downloads folder is a link to the folder that holds it.
  auto unnamed = PartialFile::create(dir.path(), PartialFile::Kind::Unnamed);
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(file_names(dir.path()), before);
  TempDir records;
  TempDir links;
  fs::create_directory_symlink(dir.path(), links.path() / "Downloads");
  wisp::record_partial_files_in(records.path());
  for (const fs::path& downloads : {dir.path(), links.path() / "Downloads"}) {
    SCOPED_TRACE(downloads);
    ASSERT_TRUE(leave_hidden_file_of_a_killed_writer(downloads));
    EXPECT_EQ(file_names(dir.path()).size(), before.size() + 1);
    wisp::remove_partial_files(downloads);
    EXPECT_EQ(file_names(dir.path()), before);
    EXPECT_TRUE(fs::is_empty(records.path()));
  }
  wisp::record_partial_files_in({});
}

// A writer killed at any moment leaves nothing the next start does not
// sweep: here one makes and drops hidden files without pause until it is
// killed, at a random moment, many times over.
TEST(PartialFile, AWriterKilledAtAnyMomentLeavesNoUnrecordedFile) {
  TempDir dir;
  TempDir records;
  wisp::record_partial_files_in(records.path());
  for (int round = 0; round < 60; ++round) {
    const pid_t writer = ::fork();
    if (writer == 0) {
      for (;;) (void)PartialFile::create(dir.path(), PartialFile::Kind::Hidden);
    }
    ASSERT_GT(writer, 0);
    g_usleep(g_random_int_range(2000, 6000));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    wisp::remove_partial_files(dir.path());
    ASSERT_EQ(file_names(dir.path()), std::set<std::string>{}) << "round " << round;
    ASSERT_TRUE(fs::is_empty(records.path())) << "round " << round;
  }
  wisp::record_partial_files_in({});
}

// A hidden partial file is swept only when a record in the private folder
// names it and no live writer holds that record: a user's file and a
// page-saved file named like partial files, and the file of a download still
// under way, all stay.
TEST(PartialFile, TheSweepRemovesOnlyRecordedFilesOfWritersThatAreGone) {
  TempDir dir;
  TempDir records;
  wisp::record_partial_files_in(records.path() / "partial-downloads");
  write_file(dir.path() / ".tandrel-partial-mine.txt", "taken");
  write_file(dir.path() / (".tandrel-partial-" + std::to_string(::getpid()) + "-Ab12Cd"), "taken");
  auto page_saved = publish_new_file(dir.path(), ".tandrel-partial-notes.txt", PartialFile::Kind::Hidden);
  ASSERT_TRUE(page_saved) << page_saved.error().message;
  const std::set<std::string> kept = file_names(dir.path());

  auto live = PartialFile::create(dir.path(), PartialFile::Kind::Hidden);
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->write("whole", 5));
  ASSERT_TRUE(leave_hidden_file_of_a_killed_writer(dir.path()));
  ASSERT_EQ(file_names(dir.path()).size(), kept.size() + 2);

  wisp::remove_partial_files(dir.path());
  const std::set<std::string> after = file_names(dir.path());
  EXPECT_EQ(after.size(), kept.size() + 1);
  for (const auto& name : kept) EXPECT_TRUE(after.count(name)) << name;

  // The live download ends as ever, and leaves no record behind.
  auto saved = std::move(*live).publish("report.pdf");
  wisp::record_partial_files_in({});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(read_file(*saved), "whole");
  std::set<std::string> expected = kept;
  expected.insert("report.pdf");
  EXPECT_EQ(file_names(dir.path()), expected);
  EXPECT_TRUE(fs::is_empty(records.path() / "partial-downloads"));
}

// Every path under `root`, not through links: a file with its content, a
// link with its target, a folder with a slash.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().lexically_relative(root).string();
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
// only the regular file it names directly in the Downloads folder (a link to
// a folder followed), named by exactly that folder's resolved path, and only
// names of the records' own form are read in a records folder that is no
// link. Each case has a tree of its own, swept from a working folder outside
// Downloads that holds a file of the same name.
TEST(PartialFile, ARecordRemovesOnlyAHiddenFileDirectlyInDownloads) {
  struct SweepCase {
    const char* what;
    const char* downloads;  // "@" is the case's folder
    const char* record;
    const char* removed;        // relative to the case's folder; nullptr: nothing
    bool record_stays = false;  // the sweep did not read it
    const char* record_name = "tandrel-partial-1-Ab12Cd";
    const char* records = "@/records";
    bool record_is_link = false;  // to a file of the user's that holds the record's text
  };
  const SweepCase cases[] = {
      {"the good case", "@/Downloads", "@/Downloads/.tandrel-partial-1-Ab12Cd\n",
       "Downloads/.tandrel-partial-1-Ab12Cd"},
      {"Downloads named with a trailing slash", "@/Downloads/", "@/Downloads/.tandrel-partial-1-Ab12Cd\n",
       "Downloads/.tandrel-partial-1-Ab12Cd"},
      {"another folder", "@/Downloads", "@/outside/.tandrel-partial-1-Ab12Cd\n", nullptr},
      {"a relative name", "@/Downloads", ".tandrel-partial-1-Ab12Cd\n", nullptr},
      {"a relative Downloads folder", "../Downloads", "../Downloads/.tandrel-partial-1-Ab12Cd\n", nullptr, true},
      {"out of Downloads by ..", "@/Downloads", "@/Downloads/../outside/.tandrel-partial-1-Ab12Cd\n", nullptr},
      {"a folder in Downloads", "@/Downloads", "@/Downloads/sub/.tandrel-partial-1-Ab12Cd\n", nullptr},
      {"a link to a folder outside", "@/Downloads", "@/linked/.tandrel-partial-1-Ab12Cd\n", nullptr},
      {"a link to Downloads", "@/Downloads", "@/alias/.tandrel-partial-1-Ab12Cd\n", nullptr},
      {"Downloads is a link, the record names its real folder", "@/Downloads-link/",
       "@/outside/.tandrel-partial-1-Ab12Cd\n", "outside/.tandrel-partial-1-Ab12Cd"},
      {"Downloads is a link, the record names the link", "@/Downloads-link",
       "@/Downloads-link/.tandrel-partial-1-Ab12Cd\n", nullptr},
      {"Downloads is no folder", "@/Downloads/report.pdf", "@/Downloads/report.pdf/.tandrel-partial-1-Ab12Cd\n",
       nullptr, true},
      {"a line's end in the folder", "@/Down\nloads", "@/Down\nloads/.tandrel-partial-1-Ab12Cd\n", nullptr},
      {"cut short", "@/Downloads", "@/Downloads/.tandrel-partial-1-Ab12Cd", nullptr},
      {"a link at the hidden name", "@/Downloads", "@/Downloads/.tandrel-partial-1-link00\n", nullptr},
      {"a name that is not hidden", "@/Downloads", "@/Downloads/report.pdf\n", nullptr},
      {"a hidden name of another form", "@/Downloads", "@/Downloads/.tandrel-partial-1-a\n", nullptr},
      {"a user's file in the records folder", "@/Downloads", "@/Downloads/.tandrel-partial-1-Ab12Cd\n", nullptr,
       true, "notes.txt"},
      {"a record's name of another form", "@/Downloads", "@/Downloads/.tandrel-partial-1-Ab12Cd\n", nullptr, true,
       "tandrel-partial-1-Ab12Cd.txt"},
      {"a link named like a record", "@/Downloads", "@/Downloads/.tandrel-partial-1-Ab12Cd\n", nullptr, true,
       "tandrel-partial-1-Ab12Cd", "@/records", true},
      {"the records folder is a link", "@/Downloads", "@/Downloads/.tandrel-partial-1-Ab12Cd\n", nullptr, true,
       "tandrel-partial-1-Ab12Cd", "@/records-link"},
  };
  for (const SweepCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    // The folder's own path resolved, as records hold it.
    const fs::path r = fs::canonical(root.path());
    for (const char* folder : {"Downloads/sub", "outside", "Down\nloads", "records"}) {
      fs::create_directories(r / folder);
    }
    for (const char* file : {"Downloads/.tandrel-partial-1-Ab12Cd", "Downloads/sub/.tandrel-partial-1-Ab12Cd",
                             "Downloads/.tandrel-partial-1-a", "Downloads/report.pdf",
                             "outside/.tandrel-partial-1-Ab12Cd", "Down\nloads/.tandrel-partial-1-Ab12Cd"}) {
      write_file(r / file, "taken");
    }
    fs::create_symlink("../outside/.tandrel-partial-1-Ab12Cd", r / "Downloads/.tandrel-partial-1-link00");
    fs::create_directory_symlink("outside", r / "linked");
    fs::create_directory_symlink("Downloads", r / "alias");
    fs::create_directory_symlink("outside", r / "Downloads-link");
    fs::create_directory_symlink("records", r / "records-link");
    const fs::path record = r / "records" / c.record_name;
    if (c.record_is_link) {
      write_file(r / "outside" / "user.txt", at_root(c.record, r));
      fs::create_symlink("../outside/user.txt", record);
    } else {
      write_file(record, at_root(c.record, r));
    }
    std::map<std::string, std::string> expected = tree(r);

    wisp::record_partial_files_in(at_root(c.records, r));
    {
      const WorkingFolder outside(r / "outside");
      wisp::remove_partial_files(at_root(c.downloads, r));
    }
    wisp::record_partial_files_in({});

    if (c.removed) expected.erase(c.removed);
    if (!c.record_stays) expected.erase(record.lexically_relative(r).string());
    EXPECT_EQ(tree(r), expected);
  }
}

// A records folder that is a link (here to a folder of the user's) is not
// written through: the hidden file goes unrecorded, and the folder it leads
// to stays as it was.
TEST(PartialFile, NoRecordIsWrittenThroughALink) {
  TempDir dir;
  TempDir root;
  fs::create_directory(root.path() / "Music");
  write_file(root.path() / "Music" / "song.ogg", "song");
  fs::create_directory_symlink("Music", root.path() / "partial-downloads");
  const std::map<std::string, std::string> before = tree(root.path());
  wisp::record_partial_files_in(root.path() / "partial-downloads");
  ASSERT_TRUE(leave_hidden_file_of_a_killed_writer(dir.path()));
  wisp::remove_partial_files(dir.path());
  wisp::record_partial_files_in({});
  EXPECT_EQ(tree(root.path()), before);
  EXPECT_EQ(file_names(dir.path()).size(), 1u);  // unrecorded: never swept
}

// The orderly end lets go of the files being written: their hidden names and
// records go at once, nothing is made or published from then on, and a file
// published before stays whole. In a process of its own, as the end is for
// good.
TEST(PartialFileDeathTest, TheOrderlyEndLeavesOnlyPublishedFiles) {
  TempDir dir;
  TempDir records;
  wisp::record_partial_files_in(records.path());
  EXPECT_EXIT(
      {
        const bool published =
            static_cast<bool>(publish_new_file(dir.path(), "kept.txt", PartialFile::Kind::Hidden, "whole"));
        auto hidden = PartialFile::create(dir.path(), PartialFile::Kind::Hidden);
        auto unnamed = PartialFile::create(dir.path(), PartialFile::Kind::Unnamed);
        const bool made = hidden && unnamed && hidden->write("part", 4) && unnamed->write("part", 4) &&
                          file_names(dir.path()).size() == 2 && !fs::is_empty(records.path());
        wisp::let_go_of_partial_files();
        const bool gone = file_names(dir.path()) == std::set<std::string>{"kept.txt"} && fs::is_empty(records.path());
        // The writers go on writing, nowhere, and can no longer publish.
        const bool refused = hidden->write("rest", 4) && !std::move(*hidden).publish("late.txt") &&
                             !std::move(*unnamed).publish("late.txt") &&
                             !PartialFile::create(dir.path(), PartialFile::Kind::Hidden);
        std::fprintf(stderr, "published %d made %d gone %d refused %d\n", published, made, gone, refused);
        std::fflush(stderr);
        ::_exit(published && made && gone && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  wisp::record_partial_files_in({});
  EXPECT_EQ(file_names(dir.path()), std::set<std::string>{"kept.txt"});
  EXPECT_EQ(read_file(dir.path() / "kept.txt"), "whole");
  EXPECT_TRUE(fs::is_empty(records.path()));
}

}  // namespace
