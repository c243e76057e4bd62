#pragma once
// Start-up: from the built-in texts to a running shell application.

#include <functional>
#include <string>

#include "app/configuration.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"

namespace wisp {

// What the setup hook owns and consumes in its one call.
struct SetupEnvironment {
  shell::ShellConfig shell_config;
  WispConfig wisp_config;
  std::string activation_shortcut;
  bool show_tray = false;
};

// Window-state flags for the main window: with `fullscreen` only the full
// screen state is restored (32), else everything but visibility (55).
std::uint32_t window_state_flags(bool fullscreen);

// Runs `body` on a thread of its own with an 8 MiB stack and waits for it.
// A fatal stop inside `body` ends the thread; then a fixed line goes to
// standard error and the process ends with 101.
shell::AppContext build_context_on_thread(const std::function<shell::AppContext()>& body);

// Reads the texts, assembles the shell with its plugins, builds the
// application context on its own thread and runs; returns only if the
// shell's run returns without an error.
void launch_app();

shell::Result<void> on_app_setup(SetupEnvironment env, shell::App& app);
void on_second_launch(shell::App& app, std::vector<std::string> args, std::string cwd);
void ignore_window_event(shell::Window& window, const shell::WindowEvent& event);

}  // namespace wisp
