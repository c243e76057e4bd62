#pragma once
// The shell configuration record and its reader.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

struct AppSection {
  // Windows the shell creates at start; the application may declare none.
  std::vector<Json> windows;
  // Gives every page the shell's global page object (`window.__SHELL__`).
  bool with_global_api = false;
};

struct BuildSection {
  // The front-end folder whose files the asset store holds.
  std::optional<std::filesystem::path> frontend_dist;
};

struct LinuxBundle {
  std::map<std::string, std::string> deb_files;
  std::map<std::string, std::string> appimage_files;
  std::string rpm_release = "1";
  std::map<std::string, std::string> rpm_files;
};

struct MacosBundle {
  std::string minimum_system_version = "10.13";
  double dmg_window_width = 660, dmg_window_height = 400;
  double dmg_app_x = 180, dmg_app_y = 170;
  double dmg_applications_x = 480, dmg_applications_y = 170;
};

struct IosBundle {
  std::string minimum_system_version = "13.0";
};

struct AndroidBundle {
  std::uint32_t min_sdk_version = 24;
};

struct BundleSection {
  bool active = false;
  std::vector<std::string> icon;
  std::optional<std::filesystem::path> license_file;
  std::vector<std::string> resources;
  std::vector<std::string> targets;
  std::optional<std::string> copyright;
  std::optional<std::string> publisher;
  LinuxBundle linux_bundle;
  MacosBundle macos;
  IosBundle ios;
  AndroidBundle android;
};

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  std::map<std::string, Json> plugins;
};

// Reads the shell configuration text (JSON). Unknown keys are skipped; a key
// of the wrong kind, or malformed JSON, is an error naming where it was met.
Result<ShellConfig> json_parse_shell_config(std::string_view text);

}  // namespace shell
