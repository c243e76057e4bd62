/*
 * Drives a real shell application and web view from tests. Harness builds the app with three
 * built-in plugins plus the test's own, widens the access rules from the options, layers test
 * files over the app's assets, then opens the main window and spins the GLib main loop until it is
 * mapped and its first page has settled. Application commands are recorded under a mutex and
 * answered from `resolve_with` unless a command handler takes them, while the injected recorder
 * script wraps `__SHELL__.invoke` inside the page. FixtureServer answers requests from a route
 * table shared with the test thread under one mutex. Every wait goes through `spin_until`, input
 * goes through xdotool, and ChannelTap hooks the content manager's message signal.
 */
#include "harness.hpp"

#include <chrono>
#include <mutex>
#include <optional>


#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/config_text.hpp"
#include "app/configuration.hpp"
#include "app/window.hpp"
#include "context/context.hpp"
#include "main_window_label.hpp"
#include "shell/plugins/http.hpp"
#include "shell/plugins/oauth.hpp"
#include "shell/plugins/shell_plugin.hpp"

namespace engine {
namespace {

// Records every call the page makes through the shell's page object, with
// how it was settled, in `window.__pageCalls`.
constexpr const char* kRecorder = R"JS(
(function () {
  if (!window.__SHELL__) return;
  const real = window.__SHELL__.invoke;
  const calls = [];
  Object.defineProperty(window, "__pageCalls", { value: calls });
  window.__SHELL__.invoke = function (cmd, args) {
    let copy = null;
    try { copy = JSON.parse(JSON.stringify(args === undefined ? null : args)); } catch (e) {}
    const record = { cmd: cmd, args: copy };
    calls.push(record);
    const p = real(cmd, args);
    p.then(function (v) { record.settled = "resolved"; record.value = v; },
           function (e) { record.settled = "rejected"; record.error = e; });
    return p;
  };
})();
)JS";

// The application's assets plus the test's own local files.
class TestAssets : public shell::AssetStore {
 public:
  TestAssets(std::unique_ptr<shell::AssetStore> base, std::map<std::string, std::string> files)
      : base_(std::move(base)), files_(std::move(files)) {}
  // A test file shadows an app asset of the same path; any other path falls through to the base
  // store.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (auto it = files_.find(std::string(path)); it != files_.end()) {
      return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    return base_->get(path);
  }
  // Listing and CSP hashes come from the base store alone, so test files are not listed and have
  // no hashes.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const override { return base_->iter(); }
  std::vector<shell::CspHashEntry> csp_hashes(std::string_view page) const override { return base_->csp_hashes(page); }

 private:
  std::unique_ptr<shell::AssetStore> base_;
  std::map<std::string, std::string> files_;
};

// Failures are non-fatal: a spawn error or a nonzero exit status adds a test failure with the
// error message or the stderr text, and the test goes on.
void run_command(const std::string& command) {
  g_autofree gchar* out = nullptr;
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_command_line_sync(command.c_str(), &out, &err, &status, &error)) {
    ADD_FAILURE() << command << ": " << error->message;
  } else if (status != 0) {
    ADD_FAILURE() << command << " failed: " << (err ? err : "");
  }
}

}  // namespace

// ---------------------------------------------------------------- server

struct FixtureServer::Impl {
  // Guards `routes` and `requests`, which `serve` and the test thread both touch; it is mutable so
  // the const `requests()` can lock it.
  mutable std::mutex mutex;
  std::map<std::string, Response> routes;
  std::vector<std::string> requests;
  // Last: it stops calling `serve` before the routes go.
  std::optional<test_support::LoopbackServer> server;

  // Handles one request per connection: a request that cannot be read gets no reply. Routes match
  // on the path without the query, while the log keeps the full target with the query.
  void serve(test_support::Connection& connection) {
    const auto request = connection.read_request();
    if (!request) return;
    Response response{404, "text/plain", "not found", {}};
    {
      std::lock_guard lock(mutex);
      requests.push_back(request->target);
      // The response is copied under the lock, so a concurrent `route` call cannot change it while
      // it is being sent.
      if (auto it = routes.find(request->path); it != routes.end()) response = it->second;
    }
    // The reason phrase is always "X" whatever the status, and `Connection: close` limits each
    // connection to this one reply.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nContent-Type: " +
                       response.content_type + "\r\nContent-Length: " + std::to_string(response.body.size()) +
                       "\r\nConnection: close\r\n";
    // Extra headers follow the defaults, so a header named Content-Type here is sent twice.
    for (auto& [k, v] : response.headers) head += k + ": " + v + "\r\n";
    head += "\r\n";
    // `raw` replaces the whole reply. A HEAD request gets the same headers, including the body's
    // Content-Length, but no body.
    connection.send(!response.raw.empty() ? response.raw
                                          : head + (request->method == "HEAD" ? std::string() : response.body));
  }
};

FixtureServer::FixtureServer(test_support::LoopbackSocket socket) : impl_(std::make_unique<Impl>()) {
  // The callback keeps a raw Impl pointer. Because `server` is the last member, it is destroyed
  // first, before the routes and the mutex it uses.
  impl_->server.emplace(std::move(socket), [impl = impl_.get()](test_support::Connection& c) { impl->serve(c); });
}

FixtureServer::~FixtureServer() = default;

void FixtureServer::route(const std::string& path, Response response) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[path] = std::move(response);
}

std::string FixtureServer::url(const std::string& path) const { return impl_->server->url(path); }

int FixtureServer::port() const { return impl_->server->port(); }

std::vector<std::string> FixtureServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// ---------------------------------------------------------------- home

PrivateHome::PrivateHome() {
  // TRUE overwrites any existing values. The config and data variables point at subfolders of the
  // private folder.
  g_setenv("HOME", path().c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (path() / "config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (path() / "data").c_str(), TRUE);
}

// ---------------------------------------------------------------- harness

struct Harness::Impl {
  std::unique_ptr<shell::App> app;
  // The window is held by shared_ptr so `close_window` can drop this hold and watch a weak pointer
  // until the window is gone.
  std::shared_ptr<shell::Window> window;
  mutable std::mutex mutex;
  std::vector<AppCall> calls;
  std::map<std::string, shell::Json> resolve_with;
  shell::CommandHandler command_handler;
};

Harness::Harness(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->resolve_with = std::move(options.resolve_with);
  impl_->command_handler = std::move(options.command_handler);
  shell::Builder builder;
  builder.add_plugin(shell::oauth::plugin_new());
  builder.add_plugin(shell::http::plugin_new());
  builder.add_plugin(shell::shell_plugin::plugin_new());
  for (auto& p : options.plugins) builder.add_plugin(std::move(p));
  Impl* impl = impl_.get();
  // With a command handler set, it takes every call unrecorded. Otherwise the call is logged (a
  // payload that is not JSON is logged as null) and answered only when `resolve_with` names it.
  builder.set_command_handler([impl](shell::Invoke& call) {
    if (impl->command_handler) return impl->command_handler(call);
    const shell::Json* json = std::get_if<shell::Json>(&call.message.payload);
    {
      std::lock_guard lock(impl->mutex);
      impl->calls.push_back(AppCall{call.message.cmd, json ? *json : shell::Json(), call.origin.url});
    }
    auto it = impl->resolve_with.find(call.message.cmd);
    // Returning false leaves the call unhandled, so the shell answers it as it does any unknown
    // command.
    if (it == impl->resolve_with.end()) return false;
    call.resolver.resolve(it->second);
    return true;
  });
  shell::AppContext context = wisp::context::build_app_context();
  context.shell_config.identifier = "engine.test";
  // The access authority is rebuilt only when some grant or scope is given; otherwise the app's
  // own rules stay untouched.
  if (!options.grants.empty() || !options.remote_grants.empty() || !options.global_scopes.empty()) {
    shell::ManifestMap manifests = context.access_authority.manifests();
    shell::ResolvedAccess resolved = context.access_authority.resolved();
    // Each grant allows the command key from the given origin only in web views whose label
    // matches the main window label.
    auto grant = [&](const std::string& key, shell::OriginRule rule) {
      shell::CommandAccessEntry entry;
      entry.origin_rule = std::move(rule);
      entry.webview_labels.push_back(shell::GlobPattern::compile(wisp::kMainWindowLabel).value());
      resolved.allowed_by_command[key].push_back(std::move(entry));
    };
    for (const std::string& key : options.grants) grant(key, shell::LocalOrigin{});
    for (const auto& [key, pattern] : options.remote_grants) {
      auto matcher = std::make_shared<const shell::UrlPattern>(shell::UrlPattern::compile(pattern).value());
      grant(key, shell::RemoteOrigin{pattern, std::move(matcher)});
    }
    // A plugin's entry replaces any existing scope list for that plugin rather than adding to it.
    for (auto& [plugin, entries] : options.global_scopes) resolved.global_scope_table[plugin] = std::move(entries);
    context.access_authority = shell::AccessAuthority(std::move(manifests), std::move(resolved));
  }
  context.asset_store = std::make_unique<TestAssets>(std::move(context.asset_store), std::move(options.local_files));
  auto app = builder.build(std::move(context));
  // A build failure aborts the constructor with the shell's error message.
  if (!app) throw std::runtime_error(app.error().message);
  impl_->app = std::move(app).value();

  shell::WebviewWindowBuilder wb(*impl_->app, wisp::kMainWindowLabel, shell::WebviewUrl{options.url});
  wb.inner_size(800, 600).visible(true).title("engine");
  if (options.failure_page) wb.failure_page(std::move(options.failure_page));
  if (options.record_page_calls) wb.initialization_script(kRecorder);
  for (auto& s : options.init_scripts) wb.initialization_script(s);
  auto window = wb.build();
  if (!window) throw std::runtime_error(window.error().message);
  impl_->window = window.value();
  gtk_window_move(impl_->window->gtk_window(), 0, 0);
  // The result of this wait is ignored; only the page load below reports a failure.
  wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(impl_->window->gtk_window())); });
  if (!wait_for([&] { return page_settled(options.url); })) ADD_FAILURE() << "page did not load: " << options.url;
}

// The page at `url` has loaded and no other load is under way.
bool Harness::page_settled(const std::string& url) {
  // A page counts as settled only when the view is not loading and both the view's URI and the
  // shell window's URL equal `url`. A redirect that ends at another address therefore never
  // settles, and the wait times out.
  WebKitWebView* view = impl_->window->webview();
  const char* now = webkit_web_view_get_uri(view);
  return !webkit_web_view_is_loading(view) && now && url == now && impl_->window->url() == url;
}

Harness::~Harness() {
  // The window is dropped before the app. The short spin then lets pending main-loop work run
  // before the test ends.
  impl_->window.reset();
  impl_->app.reset();
  spin(50);
}

std::vector<std::string> Harness::main_window_scripts(const std::string& window_config_json) {
  // The configuration line comes first, followed by the page scripts in their given order.
  std::vector<std::string> scripts{std::string(wisp::kConfigLinePrefix) + window_config_json};
  for (std::string& s : wisp::page_scripts()) scripts.push_back(std::move(s));
  return scripts;
}

std::string Harness::window_config_json(const shell::Json& overrides) {
  wisp::WispConfig config = wisp::read_wisp_config();
  shell::Json json = shell::Json::parse(wisp::write_window_config(config.windows.front()));
  // Overrides replace top-level members whole: an object override is not merged into the existing
  // member.
  for (auto& [k, v] : overrides.items()) json[k] = v;
  return json.dump();
}

bool Harness::navigate(void (*start)(WebKitWebView*, const char*), const std::string& url) {
  WebKitWebView* view = impl_->window->webview();
  // The load-finished flag is needed because `page_settled` alone can already hold for the old
  // page when the same URL is reloaded, before the new load has started.
  bool finished = false;
  gulong id = g_signal_connect(view, "load-changed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                                 if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                               }),
                               &finished);
  start(view, url.c_str());
  bool ok = wait_for([&] { return finished && page_settled(url); });
  // The handler points at the local `finished`, so it must be disconnected before this frame
  // returns.
  g_signal_handler_disconnect(view, id);
  return ok;
}

void Harness::load(const std::string& url) {
  if (!navigate(webkit_web_view_load_uri, url)) ADD_FAILURE() << "page did not load: " << url;
}

void Harness::reload() {
  const std::string url = impl_->window->url();
  // The reload ignores the URL argument; `url` only feeds the settled check.
  if (!navigate([](WebKitWebView* view, const char*) { webkit_web_view_reload(view); }, url)) {
    ADD_FAILURE() << "page did not reload: " << url;
  }
}

shell::Json Harness::eval(const std::string& js, const char* world) {
  // The state outlives this call: a script that times out may still finish later.
  struct State {
    bool done = false;
    std::string json = "null";
    std::string error;
  };
  // The heap shared_ptr is the callback's user data, and the callback takes ownership of it. If
  // the wait times out, the late callback still writes into a State kept alive by its own copy,
  // never into freed memory.
  auto* state = new std::shared_ptr<State>(std::make_shared<State>());
  std::shared_ptr<State> mine = *state;
  webkit_web_view_call_async_javascript_function(
      impl_->window->webview(), js.c_str(), -1, nullptr, world, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> holder(static_cast<std::shared_ptr<State>*>(data));
        State& s = **holder;
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          s.error = error->message;
        } else if (!jsc_value_is_undefined(value)) {
          g_autofree char* text = jsc_value_to_json(value, 0);
          if (text) s.json = text;
        }
        s.done = true;
      },
      state);
  // On timeout or on a script error, the test fails and a null JSON value is returned.
  if (!wait_for([&] { return mine->done; })) {
    ADD_FAILURE() << "script did not finish: " << js;
    return nullptr;
  }
  if (!mine->error.empty()) {
    ADD_FAILURE() << "script failed: " << mine->error << "\n" << js;
    return nullptr;
  }
  return shell::Json::parse(mine->json, nullptr, false);
}

shell::Json Harness::invoke(const std::string& cmd, const std::string& args) {
  // `cmd` is JSON-encoded into a string literal, but `args` is pasted in as raw script text. For
  // example, `invoke("plugin:window|theme")` runs `invoke("plugin:window|theme", {})`.
  return eval("try { return {ok: await window.__SHELL__.invoke(" + shell::Json(cmd).dump() + ", " + args +
              ")}; } catch (e) { return {error: e}; }");
}

namespace {

// TANDREL_TEST_WAIT_SCALE, or 1 where it is unset or not a positive number.
double wait_scale() {
  // The value is read once per process. "2.5" gives 2.5, while "abc", "0" or "-1" give 1.
  static const double scale = [] {
    const char* text = g_getenv("TANDREL_TEST_WAIT_SCALE");
    double value = text ? g_ascii_strtod(text, nullptr) : 0;
    return value > 0 ? value : 1.0;
  }();
  return scale;
}

// Spins the main loop until `pred` holds or `limit` passes. The loop waits
// for its sources as the program's own does, so what the engine sends is
// taken at once; a short tick wakes it now and then to look at the clock.
bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Without this 5 ms tick, the blocking iteration could sleep past the deadline when no other
  // source fires.
  const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = true;
  // The predicate is checked before the first iteration, so one that already holds returns true at
  // once.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

}  // namespace

bool Harness::wait_for(const std::function<bool()>& pred, int timeout_ms) {
  // The timeout is scaled: the default 60000 ms with a scale of 2 becomes 120000 ms.
  return spin_until(pred, std::chrono::milliseconds(static_cast<long long>(timeout_ms * wait_scale())));
}

void Harness::spin(int ms) {
  // The predicate never holds, so this always runs until the limit; the false result is discarded.
  spin_until([] { return false; }, std::chrono::milliseconds(ms));
}

std::vector<AppCall> Harness::app_calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

shell::Json Harness::page_calls() { return eval("return window.__pageCalls || [];"); }

void Harness::clear_calls() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->calls.clear();
  }
  // Setting the length to 0 empties the array in place, keeping the same array object bound to
  // `__pageCalls`.
  eval("if (window.__pageCalls) window.__pageCalls.length = 0;");
}

shell::App& Harness::app() { return *impl_->app; }
shell::Window& Harness::window() { return *impl_->window; }

bool Harness::close_window() {
  std::weak_ptr<shell::Window> window = impl_->window;
  // When the close is refused, the harness keeps its hold and the window stays usable.
  if (!impl_->window->close()) return false;
  impl_->window.reset();
  // The weak pointer expires only once every other owner has released the window.
  return wait_for([&] { return window.expired(); });
}

void Harness::key(const std::string& keys) {
  gtk_window_present(impl_->window->gtk_window());
  wait_for([&] { return gtk_window_is_active(impl_->window->gtk_window()); });
  // Modifiers stay held until the key is up again: pages that act on keyup
  // see them then (a plain `xdotool key` lets them go first).
  std::string chord = keys, mods;
  // The spec is split at each '+' except a trailing one. "ctrl+shift+equal" gives mods "ctrl
  // shift" and chord "equal"; "ctrl++" gives mods "ctrl" and chord "+".
  for (size_t plus; (plus = chord.find('+')) != std::string::npos && plus + 1 < chord.size();) {
    mods += (mods.empty() ? "" : " ") + chord.substr(0, plus);
    chord = chord.substr(plus + 1);
  }
  if (mods.empty()) run_command("xdotool key --clearmodifiers " + chord);
  else run_command("xdotool keydown " + mods + " key " + chord + " keyup " + mods);
}

void Harness::click(int x, int y, const std::string& modifiers) {
  gtk_window_present(impl_->window->gtk_window());
  wait_for([&] { return gtk_window_is_active(impl_->window->gtk_window()); });
  gint ox = 0, oy = 0;
  // Screen coordinates are the web view window's origin plus the view's allocation offset plus (x,
  // y).
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(impl_->window->webview())), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(impl_->window->webview()), &a);
  std::string move = "xdotool mousemove " + std::to_string(ox + a.x + x) + " " + std::to_string(oy + a.y + y);
  run_command(move);
  // Modifiers are pressed before the click and released after it, so the page sees them held
  // during the click.
  if (!modifiers.empty()) run_command("xdotool keydown " + modifiers);
  run_command("xdotool click 1");
  if (!modifiers.empty()) run_command("xdotool keyup " + modifiers);
}

struct ChannelTapSeen {
  // The emission hook fires for this signal on every content manager. When `view_` is set, it is
  // filtered to that view's manager. Returning TRUE keeps the hook installed.
  static gboolean seen(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    auto* tap = static_cast<ChannelTap*>(data);
    if (tap->view_ && g_value_get_object(&values[0]) != webkit_web_view_get_user_content_manager(tap->view_)) {
      return TRUE;
    }
    JSCValue* message = JSC_VALUE(g_value_get_object(&values[1]));
    std::string head;
    // A post whose first element is not a string still records an empty head, so `count` counts
    // every post. Heads are cut to 300 characters.
    if (jsc_value_is_array(message)) {
      g_autoptr(JSCValue) value = jsc_value_object_get_property_at_index(message, 0);
      if (jsc_value_is_string(value)) {
        g_autofree char* text = jsc_value_to_string(value);
        head = std::string(text).substr(0, 300);
      }
    }
    tap->heads_.push_back(std::move(head));
    if (tap->on_post) tap->on_post();
    return TRUE;
  }
};

ChannelTap::ChannelTap(WebKitWebView* view)
    : view_(view),
      signal_(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER)),
      hook_(g_signal_add_emission_hook(signal_, 0, &ChannelTapSeen::seen, this, nullptr)) {}

// The hook holds `this`, so it must be removed before the tap goes away.
ChannelTap::~ChannelTap() { g_signal_remove_emission_hook(signal_, hook_); }

std::string ChannelTap::last_token() const {
  // The last head up to its first newline, or the whole head when it has none; an empty string
  // when there have been no posts.
  return heads_.empty() ? std::string() : heads_.back().substr(0, heads_.back().find('\n'));
}

std::string page_token(Harness& h) {
  // The tap is installed before the call, so the post that the call makes is captured.
  ChannelTap tap(h.window().webview());
  h.invoke("plugin:window|theme");
  return tap.last_token();
}

}  // namespace engine
