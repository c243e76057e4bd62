#pragma once
// The application's own settings: the records filled from the built-in
// application configuration text, their reader and the JSON writing of a
// window's settings that the page receives as its configuration line.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace wisp {

// One value per desktop system. This program reads `linux`.
template <class T>
struct PlatformSpecific {
  T macos{};
  T linux{};
  T windows{};

  bool operator==(const PlatformSpecific&) const = default;
};

// One window's settings; the first entry of `WispConfig::windows` is the main
// window. Sizes are logical pixels.
struct WindowConfig {
  std::string url;
  bool hide_title_bar = false;
  bool fullscreen = false;
  double width = 0;
  double height = 0;
  bool resizable = false;
  std::string url_type;  // "web" or "local"
  bool always_on_top = false;
  bool dark_mode = false;
  bool disabled_web_shortcuts = false;
  std::string activation_shortcut;  // empty: none

  bool operator==(const WindowConfig&) const = default;
};

struct WispConfig {
  std::vector<WindowConfig> windows;
  PlatformSpecific<std::string> user_agent;
  PlatformSpecific<bool> system_tray;
  std::string system_tray_path;
  std::string proxy_url;  // empty: none

  bool operator==(const WispConfig&) const = default;
};

// Why a configuration text could not be read, and where reading stopped.
// Lines count from 1; the column counts the bytes of that line up to and
// including the byte at which reading stopped (0 when it stopped at the very
// start of a line, e.g. on an empty text).
struct ConfigError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "<message> at line <line> column <column>"
  std::string to_string() const;
};

// A record, or the error that ended its reading.
template <class T>
using ReadResult = shell::Result<T, ConfigError>;

// Reads the whole application configuration text: exactly one `WispConfig`
// record, in object or array form, with only whitespace around it.
ReadResult<WispConfig> read_app_config(std::string_view text);

// Compact JSON of a window's settings, members in declared order.
std::string write_window_config(const WindowConfig& config);

}  // namespace wisp
