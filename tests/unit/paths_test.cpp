// The Downloads folder: the desktop's answer as GLib reads user-dirs.dirs,
// else ~/Downloads when that is unset or the home folder; created when
// missing. GLib reads the file once per process, so every case runs in a
// child process with a home and configuration folder of its own.

#include "shell/paths.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct Answers {
  std::string ours;  // empty when download_dir() failed
  std::string glib;  // empty when GLib has no Downloads entry
};

// Runs download_dir() and GLib's lookup in a child whose HOME is `home` and
// whose user-dirs.dirs holds `user_dirs` (no file when nothing).
Answers answers_in_child(const fs::path& home, const std::optional<std::string>& user_dirs) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const fs::path config = home / ".config";
    fs::create_directories(config);
    if (user_dirs) test_support::write_file(config / "user-dirs.dirs", *user_dirs);
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
    const auto ours = shell::PathResolver("com.example.test").download_dir();
    const char* glib = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string reply = (ours ? ours->string() : std::string()) + '\0' + (glib ? glib : "");
    if (::write(out[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) ::_exit(1);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::size_t nul = reply.find('\0');
  if (nul == std::string::npos) return {};
  return {reply.substr(0, nul), reply.substr(nul + 1)};
}

class DownloadDir : public ::testing::Test {
 protected:
  test_support::TempDir temp_;
  const fs::path& root_ = temp_.path();
};

TEST_F(DownloadDir, FollowsGLibElseDownloadsInHome) {
  struct Case {
    const char* name;
    std::optional<std::string> user_dirs;  // "@ROOT@" stands for the case's own folder
    const char* expected;                  // relative to the case's folder
  };
  const Case cases[] = {
      {"no user-dirs file", std::nullopt, "home/Downloads"},
      {"entry below home", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", "home/Fetched"},
      {"absolute entry", "XDG_DOWNLOAD_DIR=\"@ROOT@/elsewhere/Incoming\"\n", "elsewhere/Incoming"},
      {"entry is the home folder", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "home/Downloads"},
      {"entry is the home folder with a slash", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "home/Downloads"},
      {"absolute home folder", "XDG_DOWNLOAD_DIR=\"@ROOT@/home\"\n", "home/Downloads"},
      {"duplicate lines", "XDG_DOWNLOAD_DIR=\"$HOME/First\"\nXDG_DOWNLOAD_DIR=\"$HOME/Second\"\n",
       "home/Second"},
      {"spaces around the value", "  XDG_DOWNLOAD_DIR = \"$HOME/Spaced\"  \n", "home/Spaced"},
      {"trailing slash", "XDG_DOWNLOAD_DIR=\"$HOME/Slashed/\"\n", "home/Slashed"},
      {"relative entry", "XDG_DOWNLOAD_DIR=\"Relative\"\n", "home/Downloads"},
      {"commented entry", "# XDG_DOWNLOAD_DIR=\"$HOME/Commented\"\n", "home/Downloads"},
      {"other folders only", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
       "home/Downloads"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = root_ / std::to_string(index++);
    std::optional<std::string> user_dirs = c.user_dirs;
    if (user_dirs) {
      for (std::size_t at; (at = user_dirs->find("@ROOT@")) != std::string::npos;) {
        user_dirs->replace(at, 6, base.string());
      }
    }
    const fs::path home = base / "home";
    const Answers got = answers_in_child(home, user_dirs);
    const fs::path expected = base / c.expected;
    EXPECT_EQ(got.ours, expected.string());
    EXPECT_TRUE(fs::is_directory(expected));
    // GLib's answer is the folder unless it is unset or the home folder.
    const bool falls_back = got.glib.empty() || (fs::path(got.glib) / "").lexically_normal() ==
                                                     (home / "").lexically_normal();
    EXPECT_EQ(falls_back, expected == home / "Downloads") << "GLib says " << got.glib;
    if (!falls_back) {
      EXPECT_EQ((fs::path(got.glib) / "").lexically_normal(), (expected / "").lexically_normal());
    }
  }
}

TEST_F(DownloadDir, FolderThatCannotBeMadeIsAnError) {
  const fs::path home = root_ / "home";
  fs::create_directories(home);
  test_support::write_file(home / "Downloads", "a file, not a folder");
  EXPECT_EQ(answers_in_child(home, std::nullopt).ours, "");
}

}  // namespace
