#pragma once
// Per-user folders after the XDG base directory and user directory rules.

#include <filesystem>
#include <string>

#include "shell/result.hpp"

namespace shell {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  // $XDG_DATA_HOME, else ~/.local/share.
  Result<std::filesystem::path> data_dir() const;
  // $XDG_CONFIG_HOME, else ~/.config.
  Result<std::filesystem::path> config_dir() const;
  // config_dir() joined with the application identifier.
  Result<std::filesystem::path> app_config_dir() const;
  // The desktop's Downloads folder (GLib's user special folder), else
  // ~/Downloads when that is unset or the home folder; created when missing.
  Result<std::filesystem::path> download_dir() const;
  // Where download_dir() is, without creating it.
  Result<std::filesystem::path> download_location() const;
  // $XDG_RUNTIME_DIR, else a private folder in the temporary directory.
  Result<std::filesystem::path> runtime_dir() const;
  // $XDG_CACHE_HOME, else ~/.cache.
  Result<std::filesystem::path> cache_dir() const;

  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace shell
