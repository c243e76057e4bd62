#include "navigation.hpp"

#include <webkit2/webkit2.h>

#include <initializer_list>
#include <utility>

#include "bridge.hpp"
#include "window_internal.hpp"

namespace shell {
namespace {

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

}  // namespace

struct Navigation::Handlers {
  // The address, and with it the key, of the page shown change together, when
  // a load commits. The web address a load stands at is followed from its
  // start: a load that ends anywhere else was sent there by that address.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    Navigation& n = w->navigation;
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        n.load_uri_.clear();
        break;
      case WEBKIT_LOAD_FINISHED:
        n.load_uri_.clear();
        n.crash_page_loading_ = false;
        break;
      case WEBKIT_LOAD_REDIRECTED:
        if (is_web(uri)) n.load_uri_ = uri;
        break;
      case WEBKIT_LOAD_COMMITTED:
        n.committed_uri_ = uri ? uri : "";
        n.committed_origin_ = origin_of(n.committed_uri_);
        page_committed(*w);
        break;
    }
  }

  // The first address the main frame's load asks for: that of its page's own
  // resource (the engine's view of the address lags behind for loads a page
  // starts).
  static void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request,
                                       gpointer data) {
    if (resource != webkit_web_view_get_main_resource(view)) return;
    const char* uri = webkit_uri_request_get_uri(request);
    static_cast<WindowImpl*>(data)->navigation.load_uri_ = is_web(uri) ? uri : "";
  }

  // A server may send a frame on to another web address only: no response of
  // the shell's own scheme redirects, so a redirect to it always comes from
  // elsewhere, and what other schemes hold (data, blobs, files, scripts) is
  // never what a web server's page stands for. (A move to a file never gets
  // here: the engine ends the page's process first, for a frame's too.)
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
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
  static void show_failure_page(WindowImpl& w, const std::string& uri, const std::string& reason) {
    std::string html = w.navigation.failure_page_(LoadFailure{uri, reason});
    webkit_web_view_load_alternate_html(w.webview, html.c_str(), uri.c_str(), uri.c_str());
  }

  // A failed web address (or one of the shell's own content) gets the failure
  // page, under that address. A web address whose server sent the load on to
  // any other scheme gets it too, under the web address: what it was sent to
  // is never loaded, neither as content nor as the base of our page. Any other
  // failed address (a page's own move to a `data:` address, say) leaves the
  // page shown as it is. Loads given up for another (a new navigation, a
  // response turned into a download) are no failures.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    const Navigation& n = w->navigation;
    if (!n.failure_page_ || !uri) return FALSE;
    if (is_web(uri) || (has_scheme(uri, {kLocalScheme}) && n.load_uri_.empty())) {
      if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
          g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
          g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
        return FALSE;
      }
      show_failure_page(*w, uri, error ? error->message : "");
    } else if (!n.load_uri_.empty()) {
      g_autofree char* scheme = g_uri_parse_scheme(uri);
      show_failure_page(*w, n.load_uri_,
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
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<WindowImpl*>(data);
    Navigation& n = w->navigation;
    if (!n.failure_page_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || n.crash_page_loading_) return;
    const std::string& uri = n.load_uri_.empty() ? n.committed_uri_ : n.load_uri_;
    if (!has_scheme(uri.c_str(), {"http", "https", kLocalScheme})) return;
    n.crash_page_loading_ = true;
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
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    Navigation& n = static_cast<WindowImpl*>(data)->navigation;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && origin_of(uri) == n.committed_origin_) n.committed_uri_ = uri;
  }
};

void follow_navigation(WindowImpl& window, FailurePage failure_page) {
  using H = Navigation::Handlers;
  window.navigation.failure_page_ = std::move(failure_page);
  WindowImpl* raw = &window;
  g_signal_connect(window.webview, "load-changed", G_CALLBACK(H::on_load_changed), raw);
  g_signal_connect(window.webview, "load-failed", G_CALLBACK(H::on_load_failed), raw);
  g_signal_connect(window.webview, "notify::uri", G_CALLBACK(H::on_uri_changed), raw);
  g_signal_connect(window.webview, "resource-load-started", G_CALLBACK(H::on_resource_load_started), raw);
  g_signal_connect(window.webview, "decide-policy", G_CALLBACK(H::on_decide_policy), raw);
  g_signal_connect(window.webview, "web-process-terminated", G_CALLBACK(H::on_web_process_terminated), raw);
}

}  // namespace shell
