/*
 * Starts the application. Exit signals are watched first, then the texts are read, the builder
 * gets its plugins and handlers, the application context is built on a thread of its own, and the
 * shell runs. The setup hook runs inside that run: it sweeps what ended runs' downloads left,
 * registers their release at exit, then builds the main window, the tray and the shortcut, and
 * shows the window. Each step relies on the one before it.
 */
#include "lib.hpp"

#include <pthread.h>

#include <memory>
#include <optional>

#include "app/config_text.hpp"
#include "app/invoke.hpp"
#include "app/setup.hpp"
#include "app/window.hpp"
#include "context/context.hpp"
#include "downloads/partial_file.hpp"
#include "shell/fatal.hpp"
#include "shell/os_error.hpp"
#include "shell/plugins/http.hpp"
#include "shell/plugins/oauth.hpp"
#include "shell/plugins/shell_plugin.hpp"
#include "shell/plugins/single_instance.hpp"
#include "shell/plugins/window_state.hpp"

namespace wisp {
namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;

// Shared by the caller and the new thread. It lives on the caller's stack, and pthread_join comes
// before result is read, so it outlives the thread's whole run.
struct ContextThread {
  const std::function<shell::AppContext()>* body;
  std::optional<shell::AppContext> result;
};

void* context_thread_body(void* arg) {
  auto* thread = static_cast<ContextThread*>(arg);
  // A failure while building ends this thread without a result; the
  // start-up routine reports it.
  shell::ThreadStopScope stop_scope;
  // Only ThreadStopped is caught, and result then stays empty. The caller reads that empty result
  // as the build's failure.
  try {
    thread->result.emplace((*thread->body)());
  } catch (const shell::ThreadStopped&) {
  }
  return nullptr;
}

}  // namespace

shell::AppContext build_context_on_thread(const std::function<shell::AppContext()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  ContextThread thread{&body, std::nullopt};
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, context_thread_body, &thread);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number itself rather than setting errno, so rc is what
  // os_error_text is given.
  if (rc != 0) {
    shell::fatal_expect("unable to create thread with 8MiB stack", shell::os_error_text(rc));
  }
  pthread_setname_np(handle, "app-context");
  // The thread writes result, so it is read only after the join.
  pthread_join(handle, nullptr);
  if (!thread.result) shell::fatal("the generated application context of the desktop shell failed during its creation");
  return std::move(*thread.result);
}

std::uint32_t window_state_flags(bool fullscreen) {
  using namespace shell::window_state;
  // With fullscreen only kFullscreen is restored. Otherwise every flag but kVisible is, so whether
  // the window shows stays with the setup hook's own show call.
  return fullscreen ? kFullscreen : (kAll & ~kVisible);
}

void launch_app() {
  // Before anything else: from here on an exit signal ends the program the
  // orderly way, whatever step of start-up it meets.
  shell::watch_exit_signals();
  WispConfig config = read_wisp_config();
  shell::ShellConfig shell_config = read_shell_config();

  shell::Builder builder;

  // The first window's settings are required: with no windows configured the program ends here.
  if (config.windows.empty()) shell::fatal("index out of bounds: the len is 0 but the index is 0");
  const WindowConfig& first = config.windows.front();
  std::string activation_shortcut = first.activation_shortcut;
  bool fullscreen = first.fullscreen;
  bool show_tray = config.system_tray.linux;

  builder.add_plugin(shell::window_state::plugin_new(window_state_flags(fullscreen)));
  builder.add_plugin(shell::oauth::plugin_new());
  builder.add_plugin(shell::http::plugin_new());
  builder.add_plugin(shell::shell_plugin::plugin_new());
  builder.add_plugin(shell::single_instance::plugin_new(on_second_launch));
  builder.set_command_handler(dispatch_command);

  // Held through a shared_ptr so that the setup closure can be copied. The hook moves everything
  // out of it in its one call.
  auto env = std::make_shared<SetupEnvironment>(
      SetupEnvironment{std::move(shell_config), std::move(config), std::move(activation_shortcut), show_tray});
  builder.set_setup([env](shell::App& app) { return on_app_setup(std::move(*env), app); });
  builder.add_window_listener(ignore_window_event);

  // Built only after the builder is fully assembled, and handed to the run that follows.
  shell::AppContext context = build_context_on_thread(context::context_thread_main);

  if (auto r = builder.run(std::move(context)); !r) {
    shell::fatal_expect("error while running the application", r.error().message);
  }
}

shell::Result<void> on_app_setup(SetupEnvironment env, shell::App& app) {
  // Before the page can start a download: what downloads of ended runs left.
  if (auto records = partial_records_folder(app.path())) {
    record_partial_files_in(*records);
    if (auto downloads = app.path().download_location()) remove_partial_files(*downloads);
  }
  // However the program ends the orderly way, what downloads in flight hold
  // on disk goes with it.
  app.add_exit_task(let_go_of_partial_files);
  std::shared_ptr<shell::Window> window = build_main_window(app, env.wisp_config, env.shell_config);
  // An exit signal during start-up: the shell ends the program once this returns.
  if (shell::exit_requested()) return {};
  if (auto r = install_tray(app, env.show_tray); !r) {
    shell::fatal_expect("unexpected error while setting up the application", r.error().message);
  }
  register_toggle_shortcut(app, std::move(env.activation_shortcut));
  if (auto r = window->show(); !r) {
    shell::fatal_expect("unexpected error while setting up the application", r.error().message);
  }
  return {};
}

// Another start's arguments and working folder are ignored.
void on_second_launch(shell::App&, std::vector<std::string>, std::string) {}

void ignore_window_event(shell::Window&, const shell::WindowEvent&) {}

}  // namespace wisp
