#pragma once
// A real application with one real web view under the test's X display.
//
// The harness builds a shell application whose one window and web view are
// labelled "wisp", 800 x 600 at the top-left corner of the screen, shown, with
// the given initialization scripts, the application's real access rules and
// its link-opening, HTTP and OAuth plugins.
// Application commands are recorded and answered by the harness's handler;
// every call the page makes through `window.__SHELL__.invoke` is also recorded
// in the page (see `page_calls`).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/temp_dir.hpp"

namespace engine {

// A loopback HTTP/1.1 server on its own thread, for fixture pages and files.
class FixtureServer {
 public:
  struct Response {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::map<std::string, std::string> headers;
    // When not empty, these bytes are the whole reply instead of the above.
    std::string raw;
  };
  // Serves on a new port, or on the port of `socket`, taken before (a
  // service that is down until now).
  explicit FixtureServer(test_support::LoopbackSocket socket = {});
  ~FixtureServer();
  // Serves `response` for GET `path` (path without query).
  void route(const std::string& path, Response response);
  void page(const std::string& path, const std::string& html) { route(path, Response{200, "text/html; charset=utf-8", html, {}}); }
  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const;
  int port() const;
  // Paths of the requests received so far, in order (with their query).
  std::vector<std::string> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// How long a harness wait lasts at most before it gives up, in milliseconds:
// ample for a loaded machine. TANDREL_TEST_WAIT_SCALE (default 1) multiplies
// it and every other limit `Harness::wait_for` is given (instrumented builds,
// slow machines). Waits end as soon as what they wait for happens.
constexpr int kWaitMs = 60000;

struct AppCall {
  std::string cmd;
  shell::Json payload;
  std::string page_url;  // as the shell saw it
};

// A private home folder for the test process: HOME and the XDG data and
// configuration folders point into it until it is dropped, with the folder.
class PrivateHome {
 public:
  PrivateHome();
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  test_support::TempDir folder_;
};

class Harness {
 public:
  struct Options {
    std::vector<std::string> init_scripts;   // after the shell's own scripts, in order
    std::string url = "about:blank";         // first page
    // Answers for application commands by name; a command not listed is
    // answered like the real program does for unknown commands.
    std::map<std::string, shell::Json> resolve_with;
    // When set, application commands go to this handler (the real
    // dispatcher, say) unrecorded, instead of `resolve_with`.
    shell::CommandHandler command_handler;
    // Extra files the shell serves as local content (shell://localhost/<path>),
    // besides the application's own assets.
    std::map<std::string, std::string> local_files;
    // Plugins added after the application's own ones.
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    // Command keys ("plugin:name|cmd") granted to local pages in the window
    // "wisp", besides the application's own rules.
    std::vector<std::string> grants;
    // The page shown when a load fails (none: the engine's own).
    shell::FailurePage failure_page;
    // Command keys granted to remote pages whose address matches a URL
    // pattern, in the window "wisp": {key, pattern}.
    std::vector<std::pair<std::string, std::string>> remote_grants;
    // Global scope entries by plugin name ({"http": [{"url": pattern}]}),
    // besides the application's own (it has none).
    std::map<std::string, shell::Json> global_scopes;
    // Whether the page's calls are recorded in `window.__pageCalls`.
    bool record_page_calls = true;
  };

  explicit Harness(Options options);
  ~Harness();

  // The four page scripts of the main window, with this configuration line
  // JSON (the first window's settings) in front.
  static std::vector<std::string> main_window_scripts(const std::string& window_config_json);
  // The built-in first window's JSON with some members replaced.
  static std::string window_config_json(const shell::Json& overrides = shell::Json::object());

  // Navigates and waits until the page has loaded (DOMContentLoaded ran).
  void load(const std::string& url);
  // Reloads the page shown and waits likewise.
  void reload();
  // Evaluates `js` as the body of an async function in the page, in the
  // page's own script world or in the world named, and returns its result as
  // JSON (undefined -> null). Fails the test on an exception.
  shell::Json eval(const std::string& js, const char* world = nullptr);
  // Calls `cmd` with `args` (a script expression) through the page object:
  // {"ok": value} when the call resolves, {"error": value} when it is rejected.
  shell::Json invoke(const std::string& cmd, const std::string& args = "{}");
  // Spins the main loop until `pred` holds or `timeout_ms` (scaled, see
  // kWaitMs) passes.
  bool wait_for(const std::function<bool()>& pred, int timeout_ms = kWaitMs);
  // Spins the main loop for `ms`, unscaled.
  void spin(int ms);

  // Application commands that reached the handler, in order.
  std::vector<AppCall> app_calls() const;
  // Every call the current page made through `window.__SHELL__.invoke`
  // since it loaded: [{cmd, args}] (and `settled`/`error` once answered).
  shell::Json page_calls();
  void clear_calls();

  shell::App& app();
  shell::Window& window();
  // Closes the window as its close button does, lets go of the harness's
  // own hold on it and waits until it is gone: false when it is still
  // there. Nothing that needs the window may be called afterwards.
  bool close_window();

  // Real X input (xdotool) into the window, once it is the active one.
  // `keys` is an xdotool key spec such as "ctrl+equal"; click coordinates
  // are CSS pixels of the viewport. They return once the input is sent: the
  // caller waits for what it should bring about.
  void key(const std::string& keys);
  void click(int x, int y, const std::string& modifiers = "");

 private:
  bool page_settled(const std::string& url);
  // Starts a navigation to `url` with `start` (given the web view and `url`)
  // and waits until it has finished with that page settled: false when it
  // does not within the wait.
  bool navigate(void (*start)(WebKitWebView*, const char*), const std::string& url);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Every post that reaches the call channel of a web view (of any, when none
// is named), as the shell receives it.
class ChannelTap {
 public:
  explicit ChannelTap(WebKitWebView* view = nullptr);
  ~ChannelTap();
  ChannelTap(const ChannelTap&) = delete;
  ChannelTap& operator=(const ChannelTap&) = delete;
  int count() const { return static_cast<int>(heads_.size()); }
  // The first element of every post (the token line and the kind), in order.
  const std::vector<std::string>& heads() const { return heads_; }
  // The token of the last post: that of the page load shown.
  std::string last_token() const;
  // Called on every post.
  std::function<void()> on_post;

 private:
  WebKitWebView* view_;
  unsigned signal_ = 0;
  unsigned long hook_ = 0;
  std::vector<std::string> heads_;
  friend struct ChannelTapSeen;
};

// The token of the page shown in the harness's window, as its call sender
// posts it (it makes a call to see it).
std::string page_token(Harness& h);

}  // namespace engine
