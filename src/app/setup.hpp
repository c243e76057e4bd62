#pragma once
// The tray icon with its menu, and the activation shortcut that hides and
// shows the main window.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/plugins/global_shortcut.hpp"
#include "shell/result.hpp"
#include "shell/tray.hpp"

namespace wisp {

// Removed before a tray icon is installed; the icon itself gets an id of the
// shell's choice.
inline constexpr const char* kTrayIconId = "wisp-tray";

// With `show` true puts the tray icon with its menu Hide / Show / Quit into
// the notification area; with `show` false only removes the icon "wisp-tray".
shell::Result<void> install_tray(shell::App& app, bool show);

// The tray menu's handler: "hide_app" minimizes the main window, "show_app"
// presents it (shows, restores from minimized, raises), "quit" saves the
// state of all windows and ends the process with exit code 0.
void on_tray_menu(shell::App& app, const shell::MenuEvent& event);

// The rule that keeps one key stroke from toggling the window twice: an
// event less than 300 ms after the last accepted one is ignored. Events are
// judged by the time their key was pressed, not by when they are handled, so
// that a busy desktop handing them over late neither swallows nor doubles a
// press. The period starts at the gate's making, so events during the first
// 300 ms are ignored.
class ToggleGate {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kMinInterval{300};

  explicit ToggleGate(Instant start) : last_(start) {}

  // True when the event pressed at `pressed` should toggle the window. An
  // event 300 ms or more after the last accepted one restarts the period
  // from its own time whether or not it is for the registered shortcut; only
  // a matching one is accepted.
  bool accept(bool event_matches, Instant pressed) {
    if (pressed - last_ < kMinInterval) return false;
    last_ = pressed;
    return event_matches;
  }

 private:
  Instant last_;
};

// The time of the last accepted shortcut event, shared by the registration
// and the handler; the handler holds the mutex for its whole run.
struct LastTrigger {
  explicit LastTrigger(ToggleGate::Instant start) : gate(start) {}
  std::mutex mutex;
  ToggleGate gate;
};

struct ToggleShortcutEnv {
  std::shared_ptr<LastTrigger> last_trigger;
  shell::global_shortcut::Shortcut shortcut;
};

// Adds the global-shortcut plugin and registers the shortcut `text`; an
// empty text registers nothing and adds no plugin. Failures are fatal stops.
void register_toggle_shortcut(shell::App& app, std::string text);

// Hides the main window when visible, else shows and focuses it; subject to
// the 300 ms rule. Failures are fatal stops.
void on_toggle_shortcut(const ToggleShortcutEnv& env, shell::App& app,
                        const shell::global_shortcut::Shortcut& event_shortcut,
                        const shell::global_shortcut::ShortcutEvent& event);

// Test builds only: `observer` learns of every shortcut event the handler
// judges, with whether the 300 ms rule let it through to the window. Set
// before the program starts; main thread.
void set_toggle_observer(std::function<void(bool accepted)> observer);

}  // namespace wisp
