#pragma once
// Saves the windows' size, position and state to a file and restores them.

#include <cstdint>
#include <memory>

#include "shell/app.hpp"

namespace shell::window_state {

enum StateFlags : std::uint32_t {
  kSize = 1,
  kPosition = 2,
  kMaximized = 4,
  kVisible = 8,
  kDecorations = 16,
  kFullscreen = 32,
  kAll = 63,
};

inline constexpr const char* kDefaultFilename = ".window-state.json";
inline constexpr const char* kPluginName = "window-state";

// Restores the flagged properties when a window is created; saves them when
// a window closes and when the application ends.
std::unique_ptr<Plugin> plugin_new(std::uint32_t flags);

// Saves the state of every window with `flags` into the state file. Any
// thread: the windows are read on the main loop, which a call from another
// thread waits for.
Result<void> save(App& app, std::uint32_t flags);

}  // namespace shell::window_state
