#pragma once
// The shell's own hold on the application: what the window builder, the
// windows' signal handlers and the page bridge tell it. `App` keeps these
// out of its public surface and lets this accessor reach its table of
// windows, its plugins and its command handler. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/window.hpp"

namespace shell {

struct AppInternal {
  // Enters a built window in the window table, then runs the plugins' window
  // hooks and sends the Created event.
  static void register_window(App& app, std::shared_ptr<Window> window);
  // Takes the window labelled `label` out of the table; closing the last
  // window ends the application.
  static void unregister_window(App& app, const std::string& label);
  // Hands a window event to the plugins, then to the window listeners.
  static void emit_window_event(App& app, Window& window, const WindowEvent& event);
  // Runs a page call: the access rules, then the core command, the plugin's
  // command or the application's command handler; a call nobody takes is
  // refused.
  static void handle_invoke(App& app, Invoke call);
  // The scripts run in every page after the bridge's own (see
  // App::add_page_script), in order.
  static const std::vector<std::string>& page_scripts(const App& app);
};

}  // namespace shell
