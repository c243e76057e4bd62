/*
 * Builds and drives top-level GTK windows that each hold one WebKit web view. WebviewWindowBuilder
 * collects settings. Its build then creates the data manager, web context, content manager, web
 * view and window in that order, and connects the window's signals to a WindowImpl. It registers
 * the Window with the App and starts the first load. Most of Window's methods go through if_open,
 * so once the destroy signal has set `destroyed` they answer with an error instead of calling GTK.
 * The signal handlers turn GTK events into window events for the App, and they look the window up
 * again by its label each time.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <type_traits>

#include "app_internal.hpp"
#include "bridge.hpp"
#include "icon_pixbuf.hpp"
#include "local_scheme.hpp"
#include "navigation.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "window_internal.hpp"

namespace shell {
namespace {

// Runs `act` on a window whose native window still exists, with its answer
// (a value, or none); once the native window is destroyed, every call
// answers that the window no longer exists.
template <class Act>
auto if_open(WindowImpl& w, Act act) -> Result<std::invoke_result_t<Act, WindowImpl&>> {
  // The check comes first, so `act` never runs against a window whose GTK objects are gone.
  if (w.destroyed) return make_error("the window no longer exists");
  // A void action becomes an empty success, so every caller gets a Result either way.
  if constexpr (std::is_void_v<std::invoke_result_t<Act, WindowImpl&>>) {
    act(w);
    return {};
  } else {
    return act(w);
  }
}

bool has_state(const WindowImpl& w, GdkWindowState flag) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  // Before the window is realized it has no GdkWindow, so a window that was never shown reports no
  // state at all.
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
  // The window is looked up by label instead of being reached through `w`, so no event is emitted
  // once the App no longer lists it.
  if (auto win = w->app->get_webview_window(w->label)) {
    AppInternal::emit_window_event(*w->app, *win, WindowEvent{WindowEventKind::CloseRequested});
  }
  return FALSE;  // go on closing
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  // This is set first, so if_open and eval refuse any further work while the rest of the teardown
  // runs.
  w->destroyed = true;
  // Nothing may reach `w` once the window is gone: the web view and the
  // content manager can still emit while they are torn down.
  g_signal_handlers_disconnect_by_data(w->webview, w);
  g_signal_handlers_disconnect_by_data(w->content.get(), w);
  disconnect_bridge(*w);
  // The app pointer and the label are copied out because unregistering may free `w`, and nothing
  // after that call may read it.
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
  // The last button press on the web view is kept for start_dragging, which needs the button, root
  // position and time of that press.
  w->press_button = event->button;
  w->press_x = event->x_root;
  w->press_y = event->y_root;
  w->press_time = event->time;
  // Returning FALSE lets the web view still handle the press as usual.
  return FALSE;
}

// Alt+F4 closes the window as the window manager's close does. The window
// manager takes the key before the window sees it; one without that binding,
// or one that is taking its keys anew as the keyboard's map changed (the first
// key of another keyboard does that), leaves it to the window, and a user's
// Alt+F4 is not lost there either.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  // The default modifier mask leaves out lock keys such as Caps Lock, so Alt+F4 still matches with
  // them on. Ctrl+Alt+F4 and Shift+Alt+F4 do not match.
  if (event->keyval != GDK_KEY_F4 || (event->state & gtk_accelerator_get_default_mod_mask()) != GDK_MOD1_MASK) {
    return FALSE;
  }
  // gtk_window_close goes through delete-event, like the window manager's close, so CloseRequested
  // is still emitted.
  gtk_window_close(GTK_WINDOW(widget));
  return TRUE;
}

}  // namespace

Window::Window(std::unique_ptr<WindowImpl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  // The window and its web view are GTK's: they end on the main thread.
  if (!on_main_thread()) g_error("a window was released off the main thread");
  // The handlers that point at impl_ are cut before gtk_widget_destroy, so on_destroy does not run
  // against a WindowImpl that is being freed.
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
// Answers with the address of the last committed navigation, which need not be the start address.
std::string Window::url() const { return impl_->navigation.committed_uri(); }

Result<void> Window::show() {
  return if_open(*impl_, [](WindowImpl& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

Result<void> Window::hide() {
  return if_open(*impl_, [](WindowImpl& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

Result<void> Window::minimize() {
  return if_open(*impl_, [](WindowImpl& w) { gtk_window_iconify(w.window); });
}

Result<void> Window::unminimize() {
  return if_open(*impl_, [](WindowImpl& w) { gtk_window_deiconify(w.window); });
}

// Shows the window, restores it from minimized, then raises it, so a hidden or minimized window
// ends up in front.
Result<void> Window::present() {
  return if_open(*impl_, [](WindowImpl& w) {
    gtk_widget_show(GTK_WIDGET(w.window));
    gtk_window_deiconify(w.window);
    gtk_window_present(w.window);
  });
}

Result<void> Window::set_focus() {
  return if_open(*impl_, [](WindowImpl& w) {
    gtk_window_present(w.window);
    // Focus goes to the web view, so key presses reach the page.
    gtk_widget_grab_focus(GTK_WIDGET(w.webview));
  });
}

Result<bool> Window::is_visible() const {
  return if_open(*impl_, [](WindowImpl& w) { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.window))); });
}

Result<bool> Window::is_minimized() const {
  return if_open(*impl_, [](WindowImpl& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); });
}

Result<bool> Window::is_maximized() const {
  return if_open(*impl_, [](WindowImpl& w) { return static_cast<bool>(gtk_window_is_maximized(w.window)); });
}

Result<bool> Window::is_fullscreen() const {
  return if_open(*impl_, [](WindowImpl& w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); });
}

Result<bool> Window::is_focused() const {
  return if_open(*impl_, [](WindowImpl& w) { return static_cast<bool>(gtk_window_is_active(w.window)); });
}

Result<void> Window::set_fullscreen(bool on) {
  return if_open(*impl_, [on](WindowImpl& w) {
    if (on) gtk_window_fullscreen(w.window);
    else gtk_window_unfullscreen(w.window);
  });
}

Result<void> Window::maximize() {
  return if_open(*impl_, [](WindowImpl& w) { gtk_window_maximize(w.window); });
}

Result<void> Window::unmaximize() {
  return if_open(*impl_, [](WindowImpl& w) { gtk_window_unmaximize(w.window); });
}

Result<void> Window::toggle_maximize() {
  return if_open(*impl_, [](WindowImpl& w) {
    if (gtk_window_is_maximized(w.window)) gtk_window_unmaximize(w.window);
    else gtk_window_maximize(w.window);
  });
}

// Starts a window-manager move using the button, root position and time of the last press that
// on_press recorded.
Result<void> Window::start_dragging() {
  return if_open(*impl_, [](WindowImpl& w) {
    gtk_window_begin_move_drag(w.window, static_cast<gint>(w.press_button), static_cast<gint>(w.press_x),
                               static_cast<gint>(w.press_y), w.press_time);
  });
}

Result<std::string> Window::theme() const {
  // The window itself is not read. The answer comes from GTK's default settings: dark when the
  // application prefers a dark theme or the theme name ends in "-dark", as in "Adwaita-dark";
  // light otherwise.
  return if_open(*impl_, [](WindowImpl&) {
    gboolean prefer_dark = FALSE;
    g_autofree gchar* theme_name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &theme_name, nullptr);
    bool dark = prefer_dark || (theme_name && g_str_has_suffix(theme_name, "-dark"));
    return std::string(dark ? "dark" : "light");
  });
}

Result<void> Window::toggle_devtools() {
  return if_open(*impl_, [](WindowImpl& w) {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);
    // The inspector has a web view of its own only while it is open, so that choice decides
    // between closing it and showing it.
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
  });
}

Result<void> Window::close() {
  return if_open(*impl_, [](WindowImpl& w) { gtk_window_close(w.window); });
}

Result<void> Window::eval(std::string script) {
  // A weak pointer keeps the queued task from holding the Window alive. If the Window is released
  // or destroyed before the main loop runs the task, the script is dropped without notice.
  std::weak_ptr<Window> weak = weak_from_this();
  bool queued = run_on_main([weak, script = std::move(script)] {
    auto self = weak.lock();
    if (!self || self->impl_->destroyed) return;
    webkit_web_view_evaluate_javascript(self->impl_->webview, script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
  // Success means only that the script was queued, not that it ran.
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
// Each call appends a script, so repeated calls add scripts in call order rather than replacing
// earlier ones.
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) { s_.init_scripts.push_back(std::move(script)); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::proxy_url(std::string url) { s_.proxy_url = std::move(url); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::data_directory(std::filesystem::path dir) { s_.data_directory = std::move(dir); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::cache_directory(std::filesystem::path dir) { s_.cache_directory = std::move(dir); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::title(std::string text) { s_.title = std::move(text); return *this; }
WebviewWindowBuilder& WebviewWindowBuilder::failure_page(FailurePage page) { s_.failure_page = std::move(page); return *this; }

Result<std::shared_ptr<Window>> WebviewWindowBuilder::build() {
  // Labels are unique per App, and this check happens before any GTK or WebKit object is created.
  if (app_.get_webview_window(s_.label)) return make_error("a window labelled `" + s_.label + "` already exists");
  // Every window carries the application's default window icon.
  GRef<GdkPixbuf> icon;
  if (const auto& image = app_.context().window_icon) {
    auto pixbuf = icon_pixbuf(*image);
    // An icon that cannot be converted fails the whole build.
    if (!pixbuf) return make_error("window " + pixbuf.error().message);
    icon = std::move(pixbuf).value();
  }

  auto impl = std::make_unique<WindowImpl>();
  impl->app = &app_;
  impl->label = s_.label;

  // Cookies and local storage live in the data folder when one is given, so
  // they survive restarts, and so does the cache (in its own folder when one
  // is given); otherwise nothing is kept.
  GRef<WebKitWebsiteDataManager> manager;
  if (s_.data_directory) {
    std::error_code ec;
    std::filesystem::create_directories(*s_.data_directory, ec);
    std::string data = s_.data_directory->string();
    // With no cache folder given, the cache goes into "cache" inside the data folder; for example,
    // /data becomes /data/cache.
    std::string cache = s_.cache_directory.value_or(*s_.data_directory / "cache").string();
    manager = GRef<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
        cache.c_str(), nullptr)));
    // Cookies are kept in an SQLite file named cookies.sqlite directly inside the data folder.
    std::string cookies = (*s_.data_directory / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    // Without a data folder, the manager keeps everything in memory only, so nothing outlives the
    // window.
    manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  }
  if (s_.proxy_url) {
    g_autoptr(WebKitNetworkProxySettings) proxy = webkit_network_proxy_settings_new(s_.proxy_url->c_str(), nullptr);
    // The proxy is set on the data manager, so it applies to all traffic of this window's web
    // context.
    webkit_website_data_manager_set_network_proxy_settings(manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  }
  // Each window gets its own web context over its own manager, and the local scheme is registered
  // on that context so the application's own content can load.
  impl->context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  register_local_scheme(app_, impl->context.get());

  impl->content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The App's page scripts come first, then this builder's initialization scripts in the order
  // they were added, all gathered before connect_bridge runs.
  impl->other_scripts = AppInternal::page_scripts(app_);
  impl->other_scripts.insert(impl->other_scripts.end(), s_.init_scripts.begin(), s_.init_scripts.end());
  connect_bridge(*impl);

  impl->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context.get(),
                                               "user-content-manager", impl->content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(impl->webview);
  // Developer extras are on so that toggle_devtools can open the inspector.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  // A page shown again from history is loaded anew, so that it gets the
  // bridge key of its own load: a kept page would still hold an old one.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (s_.user_agent) webkit_settings_set_user_agent(settings, s_.user_agent->c_str());

  impl->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(impl->window, s_.title.c_str());
  if (icon) gtk_window_set_icon(impl->window, icon.get());
  gtk_window_set_resizable(impl->window, s_.resizable);
  // The doubles are truncated to whole pixels; 800.7 becomes 800.
  gtk_window_set_default_size(impl->window, static_cast<gint>(s_.width), static_cast<gint>(s_.height));
  // A window that cannot be resized takes its child's requested size, so the web view itself
  // requests width by height.
  if (!s_.resizable) gtk_widget_set_size_request(GTK_WIDGET(impl->webview), static_cast<gint>(s_.width), static_cast<gint>(s_.height));
  gtk_window_set_keep_above(impl->window, s_.always_on_top);
  if (s_.fullscreen) gtk_window_fullscreen(impl->window);
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->webview));
  gtk_widget_show(GTK_WIDGET(impl->webview));

  // The WindowImpl keeps its address when the unique_ptr moves into the Window, so `raw` stays
  // valid for the handlers. ~Window or on_destroy disconnects them.
  WindowImpl* raw = impl.get();
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(impl->window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(impl->window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(impl->window, "focus-in-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(impl->window, "focus-out-event", G_CALLBACK(on_focus), raw);
  // No data is passed, because on_key_press uses only the widget it is given.
  g_signal_connect(impl->window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(impl->webview, "button-press-event", G_CALLBACK(on_press), raw);
  // The failure page is moved out of the builder's settings here.
  follow_navigation(*impl, std::move(s_.failure_page));

  auto window = std::make_shared<Window>(std::move(impl));
  // The Window is registered before the load starts, so handlers that look it up by label can find
  // it.
  AppInternal::register_window(app_, window);
  webkit_web_view_load_uri(window->webview(), resolve_start_url(s_.url.value).c_str());
  // A window built with visible off stays hidden until show or present is called.
  if (s_.visible) gtk_widget_show(GTK_WIDGET(window->gtk_window()));
  return window;
}

}  // namespace shell
