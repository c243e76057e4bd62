#pragma once
// The application: builder, plugins, the running application object.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"
#include "shell/context.hpp"
#include "shell/ipc.hpp"
#include "shell/paths.hpp"
#include "shell/result.hpp"
#include "shell/window.hpp"

namespace shell {

class TrayIcon;

// SIGTERM, SIGINT and SIGHUP ask for the orderly end (exit code 0). The
// program calls this first thing: from then on these signals never kill the
// process. Until the application runs its main loop an exit signal is only
// noted; start-up asks `exit_requested()` between its steps and stops early.
// A launcher may start the process with these signals blocked, so that none
// arriving while the libraries load is lost: they are unblocked here, once
// they are caught. Main thread.
void watch_exit_signals();
// Main thread. Whether an exit signal has arrived since watch_exit_signals.
bool exit_requested();

enum class WindowEventKind { Created, CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };

struct WindowEvent {
  WindowEventKind kind;
};

// A plugin: a name, commands the page calls as "plugin:<name>|<command>",
// and hooks into the application; one with a script of its own for every
// page adds it in its setup (App::add_page_script). The application calls
// all of these on the main thread.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once when the application is built (in plugin order), or at once
  // when the plugin is added to a running application. An error stops the build.
  virtual Result<void> setup(App&) { return {}; }
  virtual void on_window_created(App&, Window&) {}
  virtual void on_window_event(App&, Window&, const WindowEvent&) {}
  // Called once when the application ends in an orderly way.
  virtual void on_exit(App&) {}
  // A page call of "plugin:<name>|<command>" that the access rules admitted;
  // false when the plugin has no such command.
  virtual bool on_command(App&, std::string_view command, Invoke& call) {
    (void)command;
    (void)call;
    return false;
  }
};

// Both are called on the main thread: the setup hook once, after the
// plugins are set up; a window listener with every window event, after the
// plugins' window hooks.
using SetupHook = std::function<Result<void>(App&)>;
using WindowListener = std::function<void(Window&, const WindowEvent&)>;

// The running application. It lives on the main thread (the one that built
// it); each member says where else it may be called.
class App {
 public:
  App(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
      std::vector<WindowListener> listeners);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Main thread. The open window labelled `label`, or null; every open
  // window. A window is GTK's and must be let go on the main thread, so these
  // references never leave it: other threads reach a page by its label
  // through `eval_script`.
  std::shared_ptr<Window> get_webview_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  // Any thread: queues `script` to run in the page of the window labelled
  // `label`, if that window is still open when the script's turn comes on
  // the main loop. Only the main loop holds the window for it, so no other
  // thread ever holds or releases one. An error when no such window is open
  // now, or the main loop no longer takes work.
  Result<void> eval_script(std::string_view label, std::string script) const;

  // Any thread: fixed once the application is built.
  const AppContext& context() const { return context_; }
  const ShellConfig& config() const { return context_.shell_config; }
  const PackageDetails& package_info() const { return context_.package_details; }
  const PathResolver& path() const { return paths_; }

  // Main thread. Adds and sets up a plugin in the running application.
  Result<void> add_plugin(std::unique_ptr<Plugin> plugin);
  // Main thread. The plugin registered under `name`, or null.
  Plugin* plugin(std::string_view name) const;
  template <class T>
  T* plugin_as(std::string_view name) const {
    return dynamic_cast<T*>(plugin(name));
  }

  // Main thread. Adds a script that runs in every page of the windows built
  // from now on, after the shell's own scripts and before the window's
  // initialization scripts; such scripts run in the order added. The builder
  // adds the plugins' (as each is set up), then the application context's
  // plugin API scripts.
  void add_page_script(std::string script);

  // Tray table (main thread).
  void add_tray(std::string id, std::unique_ptr<TrayIcon> tray);
  std::unique_ptr<TrayIcon> remove_tray_by_id(std::string_view id);

  // Main thread. Ends the application in an orderly way: plugins' exit
  // hooks, then the main loop stops and the process ends with `code`.
  void exit(int code);
  // Any thread. Ends the process at once with `code`, without the shutdown
  // sequence. Exit tasks (see add_exit_task) run first, then runtime files
  // (see add_runtime_file) are removed.
  [[noreturn]] void exit_now(int code);

  // A file that lives only while this process runs (a socket, an image for
  // the notification area): removed when the process ends through `exit` or
  // `exit_now`. Any thread.
  void add_runtime_file(std::filesystem::path file);
  // Work that must be done before the process ends (letting go of what
  // would otherwise outlive it): `task` runs once when the process ends
  // through `exit` or `exit_now`, on the thread that ends it, before the
  // runtime files go. Any thread.
  void add_exit_task(std::function<void()> task);

  // Main thread. SIGTERM, SIGINT and SIGHUP end the application like
  // `exit(0)` from now on, until the application is dropped; one that came
  // before (see watch_exit_signals) ends it at once.
  void exit_on_signals();

  // Main thread. Runs the main loop until the application ends; returns the
  // exit code.
  int run_loop();

 private:
  // The shell's window builder, its windows and its page bridge tell the
  // application of windows and page calls through this accessor, which only
  // the shell's own sources see.
  friend struct AppInternal;

  AppContext context_;
  PathResolver paths_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  std::vector<WindowListener> listeners_;
  std::vector<std::string> page_scripts_;
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<TrayIcon>, std::less<>> trays_;
  bool exiting_ = false;
  int exit_code_ = 0;
  bool loop_running_ = false;
  std::vector<unsigned> signal_sources_;
  // What the process's end does, added from any thread: guards
  // runtime_files_ and exit_tasks_.
  std::mutex exit_lists_mutex_;
  std::vector<std::filesystem::path> runtime_files_;
  std::vector<std::function<void()>> exit_tasks_;
};

// Main thread: the thread that builds the application becomes the main one.
class Builder {
 public:
  Builder();  // shell_builder_new: no plugins, no handler, no setup
  Builder& add_plugin(std::unique_ptr<Plugin> plugin);
  Builder& set_command_handler(CommandHandler handler);
  Builder& set_setup(SetupHook hook);
  Builder& add_window_listener(WindowListener listener);

  // Builds the application (GTK, plugins in order, the context's plugin API
  // scripts, then the setup hook).
  Result<std::unique_ptr<App>> build(AppContext context);
  // Builds and runs the main loop; when the application ends the process
  // ends with its exit code, so this returns only with a build error. An exit
  // signal (see watch_exit_signals, which this calls if the program did not)
  // stops the building at its next step and ends the process with 0.
  Result<void> run(AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  SetupHook setup_;
  std::vector<WindowListener> listeners_;
};

}  // namespace shell
