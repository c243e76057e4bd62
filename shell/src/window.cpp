#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_internal.hpp"
#include "bridge.hpp"
#include "icon_pixbuf.hpp"
#include "local_scheme.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "window_internal.hpp"

namespace shell {
namespace {

Result<void> no_window() { return make_error("the window no longer exists"); }

bool has_state(const WindowImpl& w, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  return gdk && (gdk_window_get_state(gdk) & flag);
}

// An address with a scheme opens as it is, as a browser's address bar takes
// it (a bare "%" included); anything else is a path of the application's own
// content.
std::string resolve_start_url(const std::string& value) {
  g_autofree char* scheme = g_uri_parse_scheme(value.c_str());
  if (scheme) return value;
  std::string path = value;
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  return std::string(kLocalOrigin) + "/" + path;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  if (auto win = w->app->get_webview_window(w->label)) {
    AppInternal::emit_window_event(*w->app, *win, WindowEvent{WindowEventKind::CloseRequested});
  }
  return FALSE;  // go on closing
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  w->destroyed = true;
  // Nothing may reach `w` once the window is gone: the web view and the
  // content manager can still emit while they are torn down.
  g_signal_handlers_disconnect_by_data(w->webview, w);
  g_signal_handlers_disconnect_by_data(w->content.get(), w);
  disconnect_bridge(*w);
  App* app = w->app;
  std::string label = w->label;
  if (auto win = app->get_webview_window(label)) AppInternal::emit_window_event(*app, *win, WindowEvent{WindowEventKind::Destroyed});
  AppInternal::unregister_window(*app, label);  // may end `w`
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  if (auto win = w->app->get_webview_window(w->label)) AppInternal::emit_window_event(*w->app, *win, WindowEvent{WindowEventKind::Resized});
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  if (auto win = w->app->get_webview_window(w->label)) {
    AppInternal::emit_window_event(*w->app, *win, WindowEvent{event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused});
  }
  return FALSE;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  w->press_button = event->button;
  w->press_x = event->x_root;
  w->press_y = event->y_root;
  w->press_time = event->time;
  return FALSE;
}

// Alt+F4 closes the window as the window manager's close does. The window
// manager takes the key before the window sees it; one without that binding,
// or one that is taking its keys anew as the keyboard's map changed (the first
// key of another keyboard does that), leaves it to the window, and a user's
// Alt+F4 is not lost there either.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_F4 || (event->state & gtk_accelerator_get_default_mod_mask()) != GDK_MOD1_MASK) {
    return FALSE;
  }
  gtk_window_close(GTK_WINDOW(widget));
  return TRUE;
}

// The origin of an address: scheme, host and port. An address without a
// host has an origin of its own, which only its fragment may leave.
std::string origin_of(const std::string& uri) {
  g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr);
  if (!parsed || !g_uri_get_host(parsed)) return uri.substr(0, uri.find('#'));
  return std::string(g_uri_get_scheme(parsed)) + "://" + g_uri_get_host(parsed) + ":" +
         std::to_string(g_uri_get_port(parsed));
}

bool has_scheme(const char* uri, std::initializer_list<const char*> schemes) {
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  if (!scheme) return false;
  for (const char* s : schemes) {
    if (g_str_equal(scheme, s)) return true;
  }
  return false;
}

bool is_web(const char* uri) { return has_scheme(uri, {"http", "https"}); }

// The address, and with it the key, of the page shown change together, when
// a load commits. The web address a load stands at is followed from its
// start: a load that ends anywhere else was sent there by that address.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      w->load_uri.clear();
      break;
    case WEBKIT_LOAD_FINISHED:
      w->load_uri.clear();
      w->crash_page_loading = false;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      if (is_web(uri)) w->load_uri = uri;
      break;
    case WEBKIT_LOAD_COMMITTED:
      w->committed_uri = uri ? uri : "";
      w->committed_origin = origin_of(w->committed_uri);
      page_committed(*w);
      break;
  }
}

// The first address the main frame's load asks for: that of its page's own
// resource (the engine's view of the address lags behind for loads a page
// starts).
void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                              gpointer data) {
  if (resource != webkit_web_view_get_main_resource(view)) return;
  const char* uri = webkit_uri_request_get_uri(request);
  static_cast<WindowImpl*>(data)->load_uri = is_web(uri) ? uri : "";
}

// A server may send a frame on to another web address only: no response of
// the shell's own scheme redirects, so a redirect to it always comes from
// elsewhere, and what other schemes hold (data, blobs, files, scripts) is
// never what a web server's page stands for. (A move to a file never gets
// here: the engine ends the page's process first, for a frame's too.)
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (!webkit_navigation_action_is_redirect(action)) return FALSE;
  if (is_web(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Our failure page, under `uri`: a reload of the page asks for that address
// again.
void show_failure_page(WindowImpl& w, const std::string& uri, const std::string& reason) {
  std::string html = w.failure_page(LoadFailure{uri, reason});
  webkit_web_view_load_alternate_html(w.webview, html.c_str(), uri.c_str(), uri.c_str());
}

// A failed web address (or one of the shell's own content) gets the failure
// page, under that address. A web address whose server sent the load on to
// any other scheme gets it too, under the web address: what it was sent to
// is never loaded, neither as content nor as the base of our page. Any other
// failed address (a page's own move to a `data:` address, say) leaves the
// page shown as it is. Loads given up for another (a new navigation, a
// response turned into a download) are no failures.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  if (!w->failure_page || !uri) return FALSE;
  if (is_web(uri) || (has_scheme(uri, {kLocalScheme}) && w->load_uri.empty())) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
      return FALSE;
    }
    show_failure_page(*w, uri, error ? error->message : "");
  } else if (!w->load_uri.empty()) {
    g_autofree char* scheme = g_uri_parse_scheme(uri);
    show_failure_page(*w, w->load_uri,
                      std::string("Redirected to an address that is not a web page (") + (scheme ? scheme : "?") + ":)");
  }
  return TRUE;
}

// The engine's page process ended under the page: the load under way, or
// the page shown, gets the failure page rather than an empty window. The
// engine ends it, too, rather than follow a web server on to a file, whether
// the main frame's or another frame's. A process that ends again before that
// page has loaded is left as it is, so that a process that cannot last is
// not started over and over. (One that ends before it has even told the
// engine it started stops the whole program, in the engine; loading the page
// from the main loop later does not change that.)
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  if (!w->failure_page || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->crash_page_loading) return;
  const std::string& uri = w->load_uri.empty() ? w->committed_uri : w->load_uri;
  if (!has_scheme(uri.c_str(), {"http", "https", kLocalScheme})) return;
  w->crash_page_loading = true;
  show_failure_page(*w, uri,
                    reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "The page ran out of memory"
                                                                        : "The page's process ended unexpectedly");
}

// Same-document navigations (history.pushState, fragments) change the
// address without a new load, and never its origin. A load the engine is
// about to make may announce its address before the page shown goes away
// (one started by the API, the context menu or history does): an address of
// another origin is such a load's, and is left for its commit. One of the
// same origin may be taken early: the page could pushState to it itself.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && origin_of(uri) == w->committed_origin) w->committed_uri = uri;
}

}  // namespace

Window::Window(std::unique_ptr<WindowImpl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  // The window and its web view are GTK's: they end on the main thread.
  if (!on_main_thread()) g_error("a window was released off the main thread");
  if (impl_->window && !impl_->destroyed) {
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    g_signal_handlers_disconnect_by_data(impl_->webview, impl_.get());
    g_signal_handlers_disconnect_by_data(impl_->content.get(), impl_.get());
    gtk_widget_destroy(GTK_WIDGET(impl_->window));
  } else if (impl_->content) {
    g_signal_handlers_disconnect_by_data(impl_->content.get(), impl_.get());
  }
}

const std::string& Window::label() const { return impl_->label; }
GtkWindow* Window::gtk_window() const { return impl_->window; }
WebKitWebView* Window::webview() const { return impl_->webview; }
std::string Window::url() const { return impl_->committed_uri; }

Result<void> Window::show() {
  if (impl_->destroyed) return no_window();
  gtk_widget_show(GTK_WIDGET(impl_->window));
  return {};
}

Result<void> Window::hide() {
  if (impl_->destroyed) return no_window();
  gtk_widget_hide(GTK_WIDGET(impl_->window));
  return {};
}

Result<void> Window::minimize() {
  if (impl_->destroyed) return no_window();
  gtk_window_iconify(impl_->window);
  return {};
}

Result<void> Window::unminimize() {
  if (impl_->destroyed) return no_window();
  gtk_window_deiconify(impl_->window);
  return {};
}

Result<void> Window::present() {
  if (impl_->destroyed) return no_window();
  gtk_widget_show(GTK_WIDGET(impl_->window));
  gtk_window_deiconify(impl_->window);
  gtk_window_present(impl_->window);
  return {};
}

Result<void> Window::set_focus() {
  if (impl_->destroyed) return no_window();
  gtk_window_present(impl_->window);
  gtk_widget_grab_focus(GTK_WIDGET(impl_->webview));
  return {};
}

Result<bool> Window::is_visible() const {
  if (impl_->destroyed) return no_window().error();
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(impl_->window)));
}

Result<bool> Window::is_minimized() const {
  if (impl_->destroyed) return no_window().error();
  return has_state(*impl_, GDK_WINDOW_STATE_ICONIFIED);
}

Result<bool> Window::is_maximized() const {
  if (impl_->destroyed) return no_window().error();
  return static_cast<bool>(gtk_window_is_maximized(impl_->window));
}

Result<bool> Window::is_fullscreen() const {
  if (impl_->destroyed) return no_window().error();
  return has_state(*impl_, GDK_WINDOW_STATE_FULLSCREEN);
}

Result<bool> Window::is_focused() const {
  if (impl_->destroyed) return no_window().error();
  return static_cast<bool>(gtk_window_is_active(impl_->window));
}

Result<void> Window::set_fullscreen(bool on) {
  if (impl_->destroyed) return no_window();
  if (on) gtk_window_fullscreen(impl_->window);
  else gtk_window_unfullscreen(impl_->window);
  return {};
}

Result<void> Window::maximize() {
  if (impl_->destroyed) return no_window();
  gtk_window_maximize(impl_->window);
  return {};
}

Result<void> Window::unmaximize() {
  if (impl_->destroyed) return no_window();
  gtk_window_unmaximize(impl_->window);
  return {};
}

Result<void> Window::toggle_maximize() {
  if (impl_->destroyed) return no_window();
  if (gtk_window_is_maximized(impl_->window)) gtk_window_unmaximize(impl_->window);
  else gtk_window_maximize(impl_->window);
  return {};
}

Result<void> Window::start_dragging() {
  if (impl_->destroyed) return no_window();
  gtk_window_begin_move_drag(impl_->window, static_cast<gint>(impl_->press_button),
                             static_cast<gint>(impl_->press_x), static_cast<gint>(impl_->press_y),
                             impl_->press_time);
  return {};
}

Result<std::string> Window::theme() const {
  if (impl_->destroyed) return no_window().error();
  gboolean prefer_dark = FALSE;
  g_autofree gchar* theme_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme_name, nullptr);
  bool dark = prefer_dark || (theme_name && g_str_has_suffix(theme_name, "-dark"));
  return std::string(dark ? "dark" : "light");
}

Result<void> Window::toggle_devtools() {
  if (impl_->destroyed) return no_window();
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(impl_->webview);
  if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
  else webkit_web_inspector_show(inspector);
  return {};
}

Result<void> Window::close() {
  if (impl_->destroyed) return no_window();
  gtk_window_close(impl_->window);
  return {};
}

Result<void> Window::eval(std::string script) {
  std::weak_ptr<Window> weak = weak_from_this();
  bool queued = run_on_main([weak, script = std::move(script)] {
    auto self = weak.lock();
    if (!self || self->impl_->destroyed) return;
    webkit_web_view_evaluate_javascript(self->impl_->webview, script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  if (!queued) return make_error("the event loop no longer takes work");
  return {};
}

WebviewWindowBuilder::WebviewWindowBuilder(App& app, std::string label, WebviewUrl url) : app_(app) {
  s_.label = std::move(label);
  s_.url = std::move(url);
}

WebviewWindowBuilder& WebviewWindowBuilder::visible(bool on) { s_.visible = on; return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::user_agent(std::string text) { s_.user_agent = std::move(text); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::resizable(bool on) { s_.resizable = on; return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::fullscreen(bool on) { s_.fullscreen = on; return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) { s_.width = width; s_.height = height; return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::always_on_top(bool on) { s_.always_on_top = on; return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) { s_.init_scripts.push_back(std::move(script)); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::proxy_url(std::string url) { s_.proxy_url = std::move(url); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::data_directory(std::filesystem::path dir) { s_.data_directory = std::move(dir); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::cache_directory(std::filesystem::path dir) { s_.cache_directory = std::move(dir); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::title(std::string text) { s_.title = std::move(text); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::failure_page(FailurePage page) { s_.failure_page = std::move(page); return *this; }

Result<std::shared_ptr<Window>> WebviewWindowBuilder::build() {
  if (app_.get_webview_window(s_.label)) return make_error("a window labelled `" + s_.label + "` already exists");
  // Every window carries the application's default window icon.
  GRef<GdkPixbuf> icon;
  if (const auto& image = app_.context().window_icon) {
    auto pixbuf = icon_pixbuf(*image);
    if (!pixbuf) return make_error("window " + pixbuf.error().message);
    icon = std::move(pixbuf).value();
  }

  auto impl = std::make_unique<WindowImpl>();
  impl->app = &app_;
  impl->label = s_.label;
  impl->failure_page = std::move(s_.failure_page);

  // Cookies and local storage live in the data folder when one is given, so
  // they survive restarts, and so does the cache (in its own folder when one
  // is given); otherwise nothing is kept.
  GRef<WebKitWebsiteDataManager> manager;
  if (s_.data_directory) {
    std::error_code ec;
    std::filesystem::create_directories(*s_.data_directory, ec);
    std::string data = s_.data_directory->string();
    std::string cache = s_.cache_directory.value_or(*s_.data_directory / "cache").string();
    manager = GRef<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
        cache.c_str(), nullptr)));
    std::string cookies = (*s_.data_directory / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  }
  if (s_.proxy_url) {
    g_autoptr(WebKitNetworkProxySettings) proxy = webkit_network_proxy_settings_new(s_.proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  }
  impl->context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_local_scheme(app_, impl->context.get());

  impl->content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  impl->other_scripts = AppInternal::page_scripts(app_);
  impl->other_scripts.insert(impl->other_scripts.end(), s_.init_scripts.begin(), s_.init_scripts.end());
  connect_bridge(*impl);

  impl->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context.get(),
                                               "user-content-manager", impl->content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(impl->webview);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // A page shown again from history is loaded anew, so that it gets the
  // bridge key of its own load: a kept page would still hold an old one.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (s_.user_agent) webkit_settings_set_user_agent(settings, s_.user_agent->c_str());

  impl->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(impl->window, s_.title.c_str());
  if (icon) gtk_window_set_icon(impl->window, icon.get());
  gtk_window_set_resizable(impl->window, s_.resizable);
  gtk_window_set_default_size(impl->window, static_cast<gint>(s_.width), static_cast<gint>(s_.height));
  if (!s_.resizable) gtk_widget_set_size_request(GTK_WIDGET(impl->webview), static_cast<gint>(s_.width), static_cast<gint>(s_.height));
  gtk_window_set_keep_above(impl->window, s_.always_on_top);
  if (s_.fullscreen) gtk_window_fullscreen(impl->window);
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->webview));
  gtk_widget_show(GTK_WIDGET(impl->webview));

  WindowImpl* raw = impl.get();
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(impl->window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(impl->window, "focus-in-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(impl->window, "focus-out-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(impl->window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(impl->webview, "button-press-event", G_CALLBACK(on_press), raw);
  g_signal_connect(impl->webview, "load-changed", G_CALLBACK(on_load_changed), raw);
  g_signal_connect(impl->webview, "load-failed", G_CALLBACK(on_load_failed), raw);
  g_signal_connect(impl->webview, "notify::uri", G_CALLBACK(on_uri_changed), raw);
  g_signal_connect(impl->webview, "resource-load-started", G_CALLBACK(on_resource_load_started), raw);
  g_signal_connect(impl->webview, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  g_signal_connect(impl->webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);

  auto window = std::make_shared<Window>(std::move(impl));
  AppInternal::register_window(app_, window);
  webkit_web_view_load_uri(window->webview(), resolve_start_url(s_.url.value).c_str());
  if (s_.visible) gtk_widget_show(GTK_WIDGET(window->gtk_window()));
  return window;
}

}  // namespace shell
