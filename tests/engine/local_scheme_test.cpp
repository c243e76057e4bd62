// The shell's own scheme in a real web view: a web page, or its server, can
// bring no frame of it to local content, nor read any; local pages embed,
// read and open each other.

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"

namespace {

using engine::FixtureServer;
using engine::Harness;
using shell::Json;

// Local content that, whenever it runs, tells the service, changes the title
// and calls the application.
std::string probe_page(const FixtureServer& service) {
  return "<!doctype html><title>local</title><script>navigator.sendBeacon(" +
         Json(service.url("/ran")).dump() + " + location.search); document.title = 'ran';"
         " window.__SHELL__.invoke('probe', {});</script><p id='local'>local</p>";
}

// The addresses of the navigations the web view was asked to allow.
class Navigations {
 public:
  explicit Navigations(WebKitWebView* view) : view_(view) {
    id_ = g_signal_connect(view, "decide-policy", G_CALLBACK(&Navigations::seen), this);
  }
  ~Navigations() { g_signal_handler_disconnect(view_, id_); }
  bool any_local() const {
    for (const std::string& uri : uris_) {
      if (uri.rfind("shell:", 0) == 0) return true;
    }
    return false;
  }

 private:
  static gboolean seen(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    static_cast<Navigations*>(data)->uris_.emplace_back(
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return FALSE;
  }
  WebKitWebView* view_;
  gulong id_ = 0;
  std::vector<std::string> uris_;
};

// The resources the web view loads, by their first address, and whether
// their load has ended, either way.
class Resources {
 public:
  explicit Resources(WebKitWebView* view) : view_(view) {
    id_ = g_signal_connect(view, "resource-load-started", G_CALLBACK(&Resources::started), this);
  }
  ~Resources() {
    g_signal_handler_disconnect(view_, id_);
    for (Watched& w : watched_) {
      g_signal_handlers_disconnect_by_data(w.resource, &w.ended);
      g_object_unref(w.resource);
    }
  }
  bool ended(const std::string& uri) const {
    for (const Watched& w : watched_) {
      if (w.uri == uri && w.ended) return true;
    }
    return false;
  }

 private:
  struct Watched {
    std::string uri;
    WebKitWebResource* resource;
    bool ended = false;
  };
  static void started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest* request, gpointer data) {
    auto& list = static_cast<Resources*>(data)->watched_;
    Watched& w = list.emplace_back(Watched{webkit_uri_request_get_uri(request), WEBKIT_WEB_RESOURCE(g_object_ref(resource))});
    auto end = +[](WebKitWebResource*, gpointer flag) { *static_cast<bool*>(flag) = true; };
    g_signal_connect(resource, "finished", G_CALLBACK(end), &w.ended);
    g_signal_connect_swapped(resource, "failed", G_CALLBACK(+[](bool* flag) { *flag = true; }), &w.ended);
  }
  WebKitWebView* view_;
  gulong id_ = 0;
  std::deque<Watched> watched_;  // never moves what it holds
};

// Page helpers: a frame added to the page, and what a frame holds: its
// address and document, "unreadable" when it holds a page of another
// origin, or "no frame" when none was made.
constexpr const char* kFrames =
    "window.addFrame = (src) => { const f = document.createElement('iframe'); f.src = src;"
    " document.body.append(f); return f; };"
    "window.frameState = (f) => { if (!f.contentWindow) return 'no frame'; try { return f.contentWindow.location.href + ' ' +"
    " f.contentDocument.documentElement.outerHTML; } catch (e) { return 'unreadable'; } };";
constexpr const char* kEmptyFrame = "about:blank <html><head></head><body></body></html>";

TEST(LocalScheme, AWebPageAndItsServerReachNothingOfTheLocalContent) {
  engine::PrivateHome home;
  FixtureServer service, other;
  service.page("/start", "<!doctype html><p id='start'>service</p>");
  service.page("/blank", "<!doctype html><p>blank</p>");
  other.route("/local", FixtureServer::Response{302, "text/plain", "", {{"Location", "shell://localhost/probe.html?redirected"}}});
  Harness h({.url = service.url("/start"),
             .resolve_with = {{"probe", nullptr}},
             .local_files = {{"/probe.html", probe_page(service)}, {"/data.json", "{\"secret\": 1}"}}});
  Navigations navigations(h.window().webview());
  Resources resources(h.window().webview());
  h.eval(kFrames);
  const std::string blank = service.url("/blank");

  struct Case {
    const char* what;
    std::string script;     // run in the service's page; returns what the page got
    Json got;
    std::string load = "";  // a load the page started, to wait for before `then`
    std::string then = "";  // returns what the page got after that load
  };
  const std::vector<Case> cases = {
            {"a frame of a local address", "return frameState(addFrame('shell://localhost/probe.html?frame'));", "no frame"},
      {"a frame whose server sends it to a local address",
       "window.sent = addFrame(" + Json(other.url("/local")).dump() + ");", nullptr, other.url("/local"),
       "return frameState(window.sent);"},
      {"a frame following a link of its own to a local address",
       "const f = addFrame(" + Json(blank).dump() + "); await new Promise((ok) => f.onload = ok);"
       " const a = f.contentDocument.createElement('a'); a.href = 'shell://localhost/probe.html?framelink';"
       " f.contentDocument.body.append(a); a.click(); return frameState(f).split(' ')[0];",
       blank},
      {"the page following a link to a local address",
       "const a = document.createElement('a'); a.href = 'shell://localhost/probe.html?link';"
       " document.body.append(a); a.click(); return location.href;",
       service.url("/start")},
      {"a read of local data",
       "try { return await (await fetch('shell://localhost/data.json')).text(); } catch (e) { return e.name; }",
       "TypeError"},
      {"a local script",
       "const s = document.createElement('script'); s.src = 'shell://localhost/probe.html?script';"
       " const r = new Promise((ok) => { s.onload = () => ok('ran'); s.onerror = () => ok('refused'); });"
       " document.body.append(s); return await r;",
       "refused"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.eval(c.script), c.got) << c.what;
    // A navigation the page starts asks for its policy before the page's
    // script ends.
    EXPECT_FALSE(navigations.any_local()) << c.what;
    if (c.load.empty()) continue;
    EXPECT_TRUE(h.wait_for([&] { return resources.ended(c.load); })) << c.what;
    EXPECT_EQ(h.eval(c.then), kEmptyFrame) << c.what;
  }
  EXPECT_EQ(h.eval("return [location.href, document.title];"), (Json{service.url("/start"), ""}));
  EXPECT_TRUE(h.app_calls().empty());

  // The same content opened by the shell's own load, where it opens more of
  // itself, runs: the service hears of it then, and only then.
  h.load("shell://localhost/probe.html?shell");
  h.eval(kFrames);
  EXPECT_EQ(h.eval("const f = addFrame('shell://localhost/probe.html?inner'); await new Promise((ok) => f.onload = ok);"
                   " return [frameState(f).split(' ')[0], f.contentDocument.getElementById('local') !== null,"
                   " await (await fetch('shell://localhost/data.json')).json()];"),
            (Json{"shell://localhost/probe.html?inner", true, {{"secret", 1}}}));
  h.eval("const a = document.createElement('a'); a.href = 'shell://localhost/probe.html?next';"
         " document.body.append(a); a.click();");
  ASSERT_TRUE(h.wait_for([&] {
    return h.window().url() == "shell://localhost/probe.html?next" && !webkit_web_view_is_loading(h.window().webview());
  }));
  auto ran = [&] {
    std::vector<std::string> seen;
    for (const std::string& r : service.requests()) {
      if (r.rfind("/ran", 0) == 0) seen.push_back(r);
    }
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  const std::vector<std::string> local_runs = {"/ran?inner", "/ran?next", "/ran?shell"};
  EXPECT_TRUE(h.wait_for([&] { return ran().size() >= local_runs.size(); }));
  EXPECT_EQ(ran(), local_runs);
}

}  // namespace
