#pragma once
// The application context: what the shell runs with besides the builder.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/acl.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"

namespace shell {

class App;

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when absent
  std::string build;  // build-metadata part, empty when absent

  // Semantic Versioning 2.0.0 text, e.g. "1.0.3" or "2.1.0-rc.1+exp".
  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view fixed_name;
};

// RGBA pixels, four bytes per pixel, rows top to bottom.
struct IconImage {
  std::span<const std::uint8_t> rgba;  // borrowed static bytes, or `owned`
  std::shared_ptr<const std::vector<std::uint8_t>> owned;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CspHashEntry {
  enum Kind : std::uint32_t { Script = 0, Style = 1 };
  std::uint32_t kind = Script;
  std::string_view text;  // the hash source as written into a policy
};

// The embedded front-end files, served by the shell's local URI scheme.
class AssetStore {
 public:
  virtual ~AssetStore() = default;
  virtual void setup(App&) {}
  // The file's bytes, decompressed; nothing for an absent path or a damaged file.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // (path, stored bytes) pairs in table order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const = 0;
  // Global hashes first, then the page's own.
  virtual std::vector<CspHashEntry> csp_hashes(std::string_view page_path) const = 0;
};

struct PluginScript {
  std::string_view plugin;
  std::string_view text;
};

struct AppContext {
  ShellConfig shell_config;
  std::unique_ptr<AssetStore> asset_store;
  std::optional<IconImage> window_icon;
  std::optional<std::vector<std::uint8_t>> icon_bytes;
  std::optional<IconImage> second_icon;
  PackageDetails package_details;
  AccessAuthority access_authority;
  std::vector<PluginScript> plugin_api_scripts;
};

}  // namespace shell
