#pragma once
// System-wide keyboard shortcuts (X11 key grabs).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace shell::global_shortcut {

inline constexpr const char* kPluginName = "global-shortcut";

enum Modifiers : std::uint32_t { kShift = 1, kControl = 2, kAlt = 4, kSuper = 8 };

struct Shortcut {
  std::uint32_t modifiers = 0;
  std::string key;   // canonical key name, e.g. "K", "F5", "Space"
  std::uint32_t id = 0;  // derived from modifiers and key
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { Pressed, Released };
struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::Pressed;
  // When the key was pressed, on the monotonic clock: a busy desktop may
  // hand the event over much later.
  std::chrono::steady_clock::time_point time{};
};

// Parses "Ctrl+Alt+K", "CmdOrCtrl+Shift+F5", ...; a clear error otherwise.
Result<Shortcut> parse(std::string_view text);

// The X accelerator text of a parsed shortcut, e.g. "<Control><Alt>k";
// empty when the key is not one that `parse` yields.
std::string keysym_name(const Shortcut& shortcut);

using Handler = std::function<void(App&, const Shortcut&, const ShortcutEvent&)>;

std::unique_ptr<Plugin> plugin_new(Handler handler);

// The shortcut manager of the plugin added to `app` (null when none).
class Manager {
 public:
  virtual ~Manager() = default;
  virtual Result<void> register_shortcut(const Shortcut& shortcut) = 0;
  virtual Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual Result<void> unregister_all() = 0;
  virtual bool is_registered(const Shortcut& shortcut) const = 0;
};
Manager* manager(App& app);

}  // namespace shell::global_shortcut
