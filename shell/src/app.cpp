/*
 * Builds and runs the GTK application and routes window events and page calls. Builder::run
 * watches exit signals on a private context, builds the App (plugins, page scripts, asset store,
 * setup hook), and hands the signals to the App's own watches. It then runs the GTK loop and ends
 * through exit_now, which runs the exit tasks, deletes the runtime files and calls _exit. The
 * window table is shared under windows_mutex_. exit() may be reached from a signal, the last
 * window closing or the caller; only its first call counts.
 */
#include "shell/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <utility>

#include "app_internal.hpp"
#include "core_commands.hpp"
#include "gobject_ptr.hpp"
#include "runtime_internal.hpp"
#include "shell/runtime.hpp"
#include "shell/tray.hpp"

namespace shell {
namespace {

constexpr std::array kExitSignals = {SIGTERM, SIGINT, SIGHUP};

gboolean on_exit_signal(gpointer data) {
  static_cast<App*>(data)->exit(0);
  // The watch stays in place; a repeated signal reaches exit(), which returns at once after the
  // first call.
  return G_SOURCE_CONTINUE;
}

// The exit signals of start-up, before the application runs its main loop.
// Their watches live on a context of their own, which start-up iterates to
// learn of a signal without running anything else that waits on the main
// context (window events, posted work) in the middle of its steps.
struct EarlySignals {
  GRef<GMainContext> context;
  std::vector<Source> sources;
  bool requested = false;
};

EarlySignals& early_signals() {
  // A function-local static, so it is built on first use by watch_exit_signals or exit_requested.
  static EarlySignals signals;
  return signals;
}

gboolean note_exit_signal(gpointer) {
  early_signals().requested = true;
  return G_SOURCE_CONTINUE;
}

// Hands the exit signals over to the running application's watches, which
// must be in place before the early ones go: with no watch left, GLib gives
// a signal back its default action.
void end_early_signals() {
  EarlySignals& signals = early_signals();
  signals.sources.clear();
  signals.context = {};
}

// Used only before anything is built, so skipping destructors loses nothing; stdio is flushed
// because _exit does not flush it.
[[noreturn]] void exit_before_start() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace

void watch_exit_signals() {
  EarlySignals& signals = early_signals();
  // Already watching: a second call does nothing.
  if (signals.context) return;
  signals.context = GRef<GMainContext>::adopt(g_main_context_new());
  for (int signal : kExitSignals) {
    Source source(g_unix_signal_source_new(signal));
    g_source_set_callback(source.get(), note_exit_signal, nullptr, nullptr);
    g_source_attach(source.get(), signals.context.get());
    signals.sources.push_back(std::move(source));
  }
  // GLib's handlers are in place now; a signal that waited for them is taken at once.
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kExitSignals) sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool exit_requested() {
  EarlySignals& signals = early_signals();
  if (signals.context) {
    // Non-blocking iterations drain every pending dispatch, then stop when none is left.
    while (g_main_context_iteration(signals.context.get(), FALSE)) {
    }
  }
  return signals.requested;
}

App::App(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
         std::vector<WindowListener> listeners)
    : context_(std::move(context)),
      paths_(context_.shell_config.identifier),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      listeners_(std::move(listeners)) {}

App::~App() {
  // The App's watches are removed first, so a signal during teardown cannot call exit on a dying
  // App.
  for (unsigned id : signal_sources_) g_source_remove(id);
  // This makes any exit() reached during teardown return at once without running the plugins'
  // on_exit hooks.
  exiting_ = true;
  trays_.clear();
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    // The windows are moved out under the lock and destroyed after it is released, so their
    // destructors never run while windows_mutex_ is held.
    windows.swap(windows_);
  }
  windows.clear();
}

std::shared_ptr<Window> App::get_webview_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [label, w] : windows_) out.push_back(w);
  return out;
}

// Only a weak reference crosses to the main loop. If the window closes first, the script is
// dropped silently, and the eval result is ignored.
Result<void> App::eval_script(std::string_view label, std::string script) const {
  std::weak_ptr<Window> window;
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return make_error("no window labelled `" + std::string(label) + "` is open");
    window = it->second;
  }
  bool queued = run_on_main([window = std::move(window), script = std::move(script)]() mutable {
    if (auto open = window.lock()) (void)open->eval(std::move(script));
  });
  // This fails after run_loop has stopped accepting work.
  if (!queued) return make_error("the event loop no longer takes work");
  return {};
}

Result<void> App::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (this->plugin(plugin->name())) return make_error("a plugin named `" + plugin->name() + "` is already registered");
  Plugin* raw = plugin.get();
  // The plugin is listed before setup, so plugin() finds it during its own setup; a failed setup
  // takes it back out and returns that error.
  plugins_.push_back(std::move(plugin));
  if (auto r = raw->setup(*this); !r) {
    plugins_.pop_back();
    return r;
  }
  return {};
}

Plugin* App::plugin(std::string_view name) const {
  for (auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

void App::add_page_script(std::string script) { page_scripts_.push_back(std::move(script)); }

// The same id replaces and destroys the earlier tray.
void App::add_tray(std::string id, std::unique_ptr<TrayIcon> tray) { trays_[std::move(id)] = std::move(tray); }

std::unique_ptr<TrayIcon> App::remove_tray_by_id(std::string_view id) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return nullptr;
  auto tray = std::move(it->second);
  trays_.erase(it);
  return tray;
}

void App::exit(int code) {
  // Only the first call sets the exit code. Before the loop runs, the call only marks exiting_,
  // and run_loop then skips gtk_main.
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  for (auto& p : plugins_) p->on_exit(*this);
  if (loop_running_) gtk_main_quit();
}

void App::exit_now(int code) {
  {
    std::unique_lock lock(exit_lists_mutex_);
    // Tasks run with the lock released, so a task may call add_exit_task or add_runtime_file
    // without deadlock; tasks added meanwhile are not run.
    std::vector<std::function<void()>> tasks = std::move(exit_tasks_);
    exit_tasks_.clear();
    lock.unlock();
    for (auto& task : tasks) task();
    lock.lock();
    for (const auto& file : runtime_files_) {
      std::error_code ec;
      // Removal errors are ignored through the error_code overload.
      std::filesystem::remove(file, ec);
    }
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

void App::add_runtime_file(std::filesystem::path file) {
  std::lock_guard lock(exit_lists_mutex_);
  runtime_files_.push_back(std::move(file));
}

void App::add_exit_task(std::function<void()> task) {
  std::lock_guard lock(exit_lists_mutex_);
  exit_tasks_.push_back(std::move(task));
}

void App::exit_on_signals() {
  if (!signal_sources_.empty()) return;
  // The App's watches go in before the early ones are dropped, leaving no moment with no watch. A
  // signal caught during start-up is then turned into exit(0).
  for (int signal : kExitSignals) signal_sources_.push_back(g_unix_signal_add(signal, on_exit_signal, this));
  if (exit_requested()) exit(0);
  end_early_signals();
}

int App::run_loop() {
  if (!exiting_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  // After the loop, queued work is refused, so eval_script reports an error.
  runtime_internal::set_accepting(false);
  return exit_code_;
}

void AppInternal::register_window(App& app, std::shared_ptr<Window> window) {
  {
    std::lock_guard lock(app.windows_mutex_);
    // A window with the same label replaces the earlier entry. The entry is made before the hooks
    // run so they can look the window up.
    app.windows_[window->label()] = window;
  }
  for (auto& p : app.plugins_) p->on_window_created(app, *window);
  emit_window_event(app, *window, WindowEvent{WindowEventKind::Created});
}

void AppInternal::unregister_window(App& app, const std::string& label) {
  std::shared_ptr<Window> gone;
  bool none_left;
  {
    std::lock_guard lock(app.windows_mutex_);
    auto it = app.windows_.find(label);
    if (it != app.windows_.end()) {
      gone = std::move(it->second);
      app.windows_.erase(it);
    }
    none_left = app.windows_.empty();
  }
  // The window is released outside the lock, so its destructor runs without windows_mutex_ held.
  gone.reset();
  // Closing the last window ends the application.
  if (none_left && app.loop_running_) app.exit(0);
}

void AppInternal::emit_window_event(App& app, Window& window, const WindowEvent& event) {
  for (auto& p : app.plugins_) p->on_window_event(app, window, event);
  for (auto& l : app.listeners_) l(window, event);
}

const std::vector<std::string>& AppInternal::page_scripts(const App& app) { return app.page_scripts_; }

void AppInternal::handle_invoke(App& app, Invoke call) {
  // What the command leaves of the arguments may be large: it is let go on
  // a worker, never on the main loop.
  struct ReleaseArguments {
    InvokePayload& payload;
    ~ReleaseArguments() {
      const Json* json = std::get_if<Json>(&payload);
      // JSON null or empty raw bytes are left alone. Anything else is moved to a worker on every
      // return path of handle_invoke.
      if (json ? !json->is_null() : !std::get<RawBytes>(payload).empty()) release_on_worker(std::move(payload));
    }
  } release{call.message.payload};
  const std::string cmd = call.message.cmd;
  constexpr std::string_view prefix = "plugin:";
  // Plugin commands always face the access rules. For example, "plugin:window|close" splits into
  // module "window" and command "close"; without '|' the call is not found. A core module wins
  // over a plugin of the same name.
  if (cmd.rfind(prefix, 0) == 0) {
    auto admitted = app.context_.access_authority.resolve(cmd, call.origin);
    if (!admitted) {
      call.resolver.reject(acl_refusal_text(cmd));
      return;
    }
    call.acl = std::move(*admitted);
    std::string_view rest = std::string_view(cmd).substr(prefix.size());
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
      call.resolver.reject(command_not_found_text(cmd));
      return;
    }
    std::string_view module = rest.substr(0, bar);
    std::string_view command = rest.substr(bar + 1);
    bool handled = false;
    if (is_core_module(module)) {
      handled = run_core_command(app, module, command, call);
    } else if (Plugin* p = app.plugin(module)) {
      handled = p->on_command(app, command, call);
    }
    if (!handled) call.resolver.reject(command_not_found_text(cmd));
    return;
  }
  // The application's own commands are checked only when its manifest is present.
  if (app.context_.access_authority.checks_app_commands()) {
    auto admitted = app.context_.access_authority.resolve(cmd, call.origin);
    if (!admitted) {
      call.resolver.reject(acl_refusal_text(cmd));
      return;
    }
    call.acl = std::move(*admitted);
  }
  // A missing handler, or one returning false, refuses the call as not found.
  if (!app.handler_ || !app.handler_(call)) call.resolver.reject(command_not_found_text(cmd));
}

Builder::Builder() = default;

Builder& Builder::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::set_command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::set_setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::add_window_listener(WindowListener listener) {
  listeners_.push_back(std::move(listener));
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  // Fails when GTK has no display; the main thread is marked only after that succeeds.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  runtime_internal::mark_main_thread();
  runtime_internal::set_accepting(true);
  std::vector<std::unique_ptr<Plugin>> plugins;
  // The App starts with no plugins, and each one is added through add_plugin so its setup runs.
  auto app = std::make_unique<App>(std::move(context), std::move(plugins), std::move(handler_), std::move(listeners_));
  // An exit signal stops the building at the next step; what is built by
  // then ends the orderly way.
  auto stopped = [&] {
    if (!exit_requested()) return false;
    app->exit(0);
    return true;
  };
  // Plugins are set up in list order, each seeing those before it.
  for (auto& plugin : plugins_) {
    // A stopped build returns the App already in exit, so run_loop skips the loop. A failed plugin
    // setup returns its error and destroys the App.
    if (stopped()) return app;
    if (auto r = app->add_plugin(std::move(plugin)); !r) return r.error();
  }
  plugins_.clear();
  for (const PluginScript& script : app->context().plugin_api_scripts) app->add_page_script(std::string(script.text));
  if (stopped()) return app;
  if (app->context().asset_store) app->context().asset_store->setup(*app);
  if (setup_ && !stopped()) {
    // The hook is moved out, so it runs at most once.
    SetupHook hook = std::move(setup_);
    if (auto r = hook(*app); !r) return r.error();
  }
  return app;
}

Result<void> Builder::run(AppContext context) {
  watch_exit_signals();
  // Nothing is made yet that an orderly end would have to take along.
  if (exit_requested()) exit_before_start();
  auto app = build(std::move(context));
  if (!app) return app.error();
  (*app)->exit_on_signals();
  int code = (*app)->run_loop();
  (*app)->exit_now(code);
}

}  // namespace shell
