#include "shell/paths.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "shell/os_error.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

// The home and base folders are read from the environment at each call
// rather than through GLib's g_get_home_dir and g_get_user_*_dir: GLib reads
// those once per process (a test points them into a new folder for each
// case) and takes a relative XDG value, which the base-directory rules say to
// ignore. GLib answers only what the environment does not tell: the home
// folder when HOME is unset, and the Downloads folder (see download_location).
Result<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (h && *h) return fs::path(h);
  const char* g = g_get_home_dir();
  if (g && *g) return fs::path(g);
  return make_error("the home folder is not known");
}

// An absolute path from an XDG variable, else home joined with `fallback`.
Result<fs::path> xdg_dir(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  if (v && *v && fs::path(v).is_absolute()) return fs::path(v);
  auto h = home();
  if (!h) return h.error();
  return *h / fallback;
}

}  // namespace

Result<fs::path> PathResolver::data_dir() const { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> PathResolver::config_dir() const { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<fs::path> PathResolver::app_config_dir() const {
  auto c = config_dir();
  if (!c) return c;
  return *c / identifier_;
}

Result<fs::path> PathResolver::download_location() const {
  auto h = home();
  if (!h) return h.error();
  // The desktop's own answer (user-dirs.dirs as GLib reads it, once per
  // process). A Downloads entry that is unset or names the home folder
  // itself falls back to ~/Downloads, so that downloads never land loose in
  // the home folder.
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const auto as_folder = [](const fs::path& p) { return (p / "").lexically_normal(); };
  if (special && *special && as_folder(special) != as_folder(*h)) return fs::path(special);
  return *h / "Downloads";
}

Result<fs::path> PathResolver::download_dir() const {
  auto location = download_location();
  if (!location) return location;
  const fs::path& dir = *location;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    return make_error("the Downloads folder " + dir.string() + " cannot be used: " +
                      (ec ? ec.message() : std::string("not a folder")));
  }
  return location;
}

Result<fs::path> PathResolver::runtime_dir() const {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v && *v && fs::path(v).is_absolute() && fs::is_directory(v)) return fs::path(v);
  fs::path dir = fs::temp_directory_path() / ("shell-runtime-" + std::to_string(getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    return make_error("cannot create " + dir.string() + ": " + os_error_text(error));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    return make_error(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

Result<fs::path> PathResolver::cache_dir() const { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace shell
