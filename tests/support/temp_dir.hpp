#pragma once
// A new private folder under the temporary folder, removed with everything
// in it when it goes (links are removed, never followed).

#include <filesystem>
#include <system_error>

#include <glib.h>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    g_autoptr(GError) error = nullptr;
    g_autofree char* made = g_dir_make_tmp("tandrel-test-XXXXXX", &error);
    if (!made) g_error("cannot make a temporary folder: %s", error->message);
    path_ = made;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
