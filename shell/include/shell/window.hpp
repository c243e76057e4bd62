#pragma once
// A native window whose client area is one web view; both carry one label.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace shell {

class App;
struct WindowImpl;

// Scheme and origin of pages the shell serves from its asset store.
inline constexpr const char* kLocalScheme = "shell";
inline constexpr const char* kLocalOrigin = "shell://localhost";

// Made by WebviewWindowBuilder; the application's window table holds it
// while the native window is open. Main thread only, every member: a window
// is held and let go there and nowhere else (see App::eval_script).
class Window : public std::enable_shared_from_this<Window> {
 public:
  explicit Window(std::unique_ptr<WindowImpl> impl);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Fixed for the window's life.
  const std::string& label() const;

  Result<void> show();
  Result<void> hide();
  Result<void> minimize();
  Result<void> unminimize();
  // Shows, restores from minimized and raises the window.
  Result<void> present();
  Result<void> set_focus();
  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_focused() const;
  Result<void> set_fullscreen(bool on);
  Result<void> maximize();
  Result<void> unmaximize();
  Result<void> toggle_maximize();
  Result<void> start_dragging();
  Result<std::string> theme() const;  // "light" or "dark"
  Result<void> toggle_devtools();
  Result<void> close();

  // Queues `script` to run in the page the web view shows when its turn
  // comes on the main loop. An error only when the main loop no longer
  // takes work.
  Result<void> eval(std::string script);

  // Current address of the web view's page.
  std::string url() const;

  // The native window and its web view.
  GtkWindow* gtk_window() const;
  WebKitWebView* webview() const;

 private:
  std::unique_ptr<WindowImpl> impl_;
};

// A page that failed to load: its address and the web engine's reason.
struct LoadFailure {
  std::string uri;
  std::string reason;
};

// The HTML shown in place of a page that failed to load. The page is shown
// under the failed address, so reloading it (from a script, a key or the
// context menu) loads that address again.
using FailurePage = std::function<std::string(const LoadFailure&)>;

// A start address: an absolute address opens as it is; any other text is a
// path within the application's own content (the local URI scheme).
struct WebviewUrl {
  std::string value;
};

// Main thread.
class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(App& app, std::string label, WebviewUrl url);

  WebviewWindowBuilder& visible(bool on);
  WebviewWindowBuilder& user_agent(std::string text);
  WebviewWindowBuilder& resizable(bool on);
  WebviewWindowBuilder& fullscreen(bool on);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& always_on_top(bool on);
  // Appended to the scripts run, in order, in every page before its own.
  WebviewWindowBuilder& initialization_script(std::string script);
  WebviewWindowBuilder& proxy_url(std::string absolute_url);
  WebviewWindowBuilder& data_directory(std::filesystem::path dir);
  // The web view's cache; without one it lives in the data folder.
  WebviewWindowBuilder& cache_directory(std::filesystem::path dir);
  WebviewWindowBuilder& title(std::string text);
  // Without a failure page the web engine shows its own.
  WebviewWindowBuilder& failure_page(FailurePage page);

  // Builds the window (hidden unless `visible(true)`); main thread.
  Result<std::shared_ptr<Window>> build();

 private:
  // What the builder's calls have set.
  struct Settings {
    std::string label;
    WebviewUrl url;
    bool visible = true;
    std::optional<std::string> user_agent;
    bool resizable = true;
    bool fullscreen = false;
    double width = 800, height = 600;
    bool always_on_top = false;
    std::vector<std::string> init_scripts;
    std::optional<std::string> proxy_url;
    std::optional<std::filesystem::path> data_directory;
    std::optional<std::filesystem::path> cache_directory;
    std::string title;
    FailurePage failure_page;
  };

  App& app_;
  Settings s_;
};

}  // namespace shell
