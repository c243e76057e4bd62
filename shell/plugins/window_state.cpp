// The window-state plugin: remembers each window's size, position and state
// in a file of the application's configuration folder.

#include "shell/plugins/window_state.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "plugin_support.hpp"
#include "shell/app.hpp"
#include "shell/call_args.hpp"
#include "shell/json.hpp"
#include "shell/runtime.hpp"
#include "shell/window.hpp"
#include "window_state_file.hpp"

namespace shell::window_state {
namespace {

// What the plugin knows of its windows: their last normal geometry (the size
// and position before they were maximized or made full screen) and their
// state. Main thread only: the windows' signals, the plugin's hooks and the
// snapshot that `save` takes on the main loop read and write it.
struct Tracking {
  std::map<std::string, WindowRecord> last;
  std::set<std::string> gone;  // windows already destroyed
};

// Orders the reads and writes of the state file: `save` runs on workers
// (the page's save command) as well as on the main loop.
std::mutex file_mutex;

Result<std::filesystem::path> state_path(const App& app) {
  auto dir = app.path().app_config_dir();
  if (!dir) return dir.error();
  return *dir / kDefaultFilename;
}

Json read_state(const std::filesystem::path& file) {
  g_autofree gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &text, &length, nullptr)) return Json::object();
  return parse_state_text(std::string_view(text, length));
}

Result<void> write_state(const std::filesystem::path& file, const Json& state) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return make_error("cannot create `" + file.parent_path().string() + "`: " + ec.message());
  std::string text = state.dump(2, ' ', false, Json::error_handler_t::replace);
  g_autoptr(GError) error = nullptr;
  // Written to a temporary file and renamed over the old one.
  if (!g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    return make_error("cannot write `" + file.string() + "`: " + error->message);
  }
  return {};
}

GdkWindowState gdk_state(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// Reads the window's current state into `r`; the geometry only while the
// window is on screen in its normal state.
void observe(GtkWindow* w, WindowRecord& r) {
  GdkWindowState st = gdk_state(w);
  bool iconified = st & GDK_WINDOW_STATE_ICONIFIED;
  // A window not yet realized (the application ended before showing it) has
  // no state on screen: what was restored to it stands.
  if (gtk_widget_get_window(GTK_WIDGET(w))) {
    r.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    r.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  bool maximized = r.maximized.value_or(false);
  bool fullscreen = r.fullscreen.value_or(false);
  r.decorated = gtk_window_get_decorated(w) != FALSE;
  r.visible = gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
  if (maximized || fullscreen || iconified) return;
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  if (width > 0 && height > 0) {
    r.width = width;
    r.height = height;
  }
  if (gtk_widget_get_mapped(GTK_WIDGET(w))) {
    int x = 0, y = 0;
    gtk_window_get_position(w, &x, &y);
    r.x = x;
    r.y = y;
  }
}

// Whether a window at (x, y) of the given size would show on some monitor.
bool on_some_monitor(GtkWindow* w, std::int64_t x, std::int64_t y, std::int64_t width,
                     std::int64_t height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  if (!display) return false;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle m;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &m);
    if (x < m.x + m.width && x + width > m.x && y < m.y + m.height && y + height > m.y) {
      return true;
    }
  }
  return false;
}

void restore(Window& window, const WindowRecord& r, std::uint32_t flags) {
  GtkWindow* w = window.gtk_window();
  if (!w) return;
  if ((flags & kDecorations) && r.decorated) gtk_window_set_decorated(w, *r.decorated);
  if ((flags & kSize) && r.width && r.height) {
    gtk_window_resize(w, static_cast<int>(*r.width), static_cast<int>(*r.height));
  }
  if ((flags & kPosition) && r.x && r.y) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    if (on_some_monitor(w, *r.x, *r.y, std::max(width, 1), std::max(height, 1))) {
      gtk_window_move(w, static_cast<int>(*r.x), static_cast<int>(*r.y));
    }
  }
  if ((flags & kMaximized) && r.maximized) {
    if (*r.maximized) {
      gtk_window_maximize(w);
    } else {
      gtk_window_unmaximize(w);
    }
  }
  if ((flags & kFullscreen) && r.fullscreen) {
    if (*r.fullscreen) {
      gtk_window_fullscreen(w);
    } else {
      gtk_window_unfullscreen(w);
    }
  }
  if ((flags & kVisible) && r.visible) {
    auto done = *r.visible ? window.show() : window.hide();
    (void)done;
  }
}

struct Observer {
  std::weak_ptr<Tracking> tracking;  // gone with the plugin
  std::string label;
};

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* o = static_cast<Observer*>(data);
  // A window being closed or hidden keeps what it had on screen.
  if (!gtk_widget_get_mapped(widget)) return FALSE;
  if (auto t = o->tracking.lock()) observe(GTK_WINDOW(widget), t->last[o->label]);
  return FALSE;
}

}  // namespace

class WindowStatePlugin : public Plugin {
 public:
  explicit WindowStatePlugin(std::uint32_t flags) : flags_(flags) {}

  std::string name() const override { return kPluginName; }

  void on_window_created(App& app, Window& window) override {
    tracking_->gone.erase(window.label());
    GtkWindow* w = window.gtk_window();
    if (!w) return;
    WindowRecord saved;
    if (auto path = state_path(app)) {
      std::lock_guard lock(file_mutex);
      saved = record_for(read_state(*path), window.label());
    }
    restore(window, saved, flags_);
    WindowRecord& last = tracking_->last[window.label()];
    last = saved;
    observe(w, last);
    for (const char* signal : {"configure-event", "window-state-event"}) {
      g_signal_connect_data(
          w, signal, G_CALLBACK(on_configure), new Observer{tracking_, window.label()},
          [](gpointer data, GClosure*) { delete static_cast<Observer*>(data); },
          G_CONNECT_AFTER);
    }
  }

  void on_window_event(App& app, Window& window, const WindowEvent& event) override {
    if (event.kind == WindowEventKind::Destroyed) tracking_->gone.insert(window.label());
    if (event.kind == WindowEventKind::CloseRequested ||
        event.kind == WindowEventKind::Destroyed) {
      report(save(app, flags_));
    }
  }

  void on_exit(App& app) override { report(save(app, flags_)); }

  bool on_command(App& app, std::string_view command, Invoke& call) override;

  // Collects the state of every window known in this run (main thread).
  std::map<std::string, WindowRecord> snapshot(App& app) {
    Tracking& t = *tracking_;
    for (const auto& window : app.windows()) {
      if (t.gone.count(window->label()) || !window->gtk_window()) continue;
      observe(window->gtk_window(), t.last[window->label()]);
    }
    return t.last;
  }

  std::uint32_t flags() const { return flags_; }

 private:
  static void report(const Result<void>& r) {
    if (!r) g_warning("window state not saved: %s", r.error().message.c_str());
  }

  std::uint32_t flags_;
  std::shared_ptr<Tracking> tracking_ = std::make_shared<Tracking>();
};

Result<void> save(App& app, std::uint32_t flags) {
  auto path = state_path(app);
  if (!path) return path.error();
  std::map<std::string, WindowRecord> records;
  run_on_main_sync([&] {
    if (auto* plugin = app.plugin_as<WindowStatePlugin>(kPluginName)) {
      records = plugin->snapshot(app);
      return;
    }
    for (const auto& window : app.windows()) {
      if (window->gtk_window()) observe(window->gtk_window(), records[window->label()]);
    }
  });
  std::lock_guard lock(file_mutex);
  Json state = read_state(*path);
  for (const auto& [label, record] : records) merge_record(state, label, record, flags);
  return write_state(*path, state);
}

namespace {

// The state flags of a command, all of them when it names none.
Result<std::uint32_t> flags_arg(const CallArgs& args) {
  auto flags = args.optional<std::uint64_t>("flags");
  if (!flags) return flags.error();
  if (!*flags) return std::uint32_t{kAll};
  if (**flags > kAll) return args.invalid("flags", "an unsigned integer up to " + std::to_string(kAll));
  return static_cast<std::uint32_t>(**flags);
}

}  // namespace

bool WindowStatePlugin::on_command(App& app, std::string_view command, Invoke& call) {
  CallArgs args(call);
  if (command == "filename") {
    call.resolver.resolve(kDefaultFilename);
    return true;
  }
  if (command == "save_window_state") {
    auto flags = flags_arg(args);
    if (!flags) {
      call.resolver.reject(flags.error().message);
      return true;
    }
    auto resolver = plugin_support::take_resolver(call);
    App* a = &app;
    std::uint32_t f = *flags;
    spawn([a, f, resolver] {
      auto r = save(*a, f);
      if (r) {
        resolver->resolve(nullptr);
      } else {
        resolver->reject(r.error().message);
      }
    });
    return true;
  }
  if (command == "restore_state") {
    auto label = args.required<std::string>("label");
    if (!label) {
      call.resolver.reject(label.error().message);
      return true;
    }
    auto flags = flags_arg(args);
    if (!flags) {
      call.resolver.reject(flags.error().message);
      return true;
    }
    auto resolver = plugin_support::take_resolver(call);
    App* a = &app;
    std::string name = *label;
    std::uint32_t f = *flags;
    invoke_on_main([a, name, f, resolver] {
      auto window = a->get_webview_window(name);
      if (!window) {
        resolver->reject("no window labelled `" + name + "`");
        return;
      }
      auto path = state_path(*a);
      if (!path) {
        resolver->reject(path.error().message);
        return;
      }
      Json state;
      {
        std::lock_guard lock(file_mutex);
        state = read_state(*path);
      }
      restore(*window, record_for(state, name), f);
      resolver->resolve(nullptr);
    });
    return true;
  }
  return false;
}

std::unique_ptr<Plugin> plugin_new(std::uint32_t flags) {
  return std::make_unique<WindowStatePlugin>(flags & kAll);
}

}  // namespace shell::window_state
