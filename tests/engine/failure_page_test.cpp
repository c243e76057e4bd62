// The main window's failure page in a real web view: shown under the address
// that failed with the page scripts running without an error, and reloaded
// (the context menu's Reload) until the service answers.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <webkit2/webkit2.h>

#include "app/failure_page.hpp"
#include "harness.hpp"
#include "../support/loopback.hpp"

namespace {

using engine::Harness;
using shell::Json;

// Runs before the page scripts: keeps every error a script reports or throws.
constexpr const char* kProblemRecorder = R"JS(
window.__problems = [];
const reportError = console.error;
console.error = (...args) => { window.__problems.push(args.map(String).join(' ')); reportError.apply(console, args); };
window.addEventListener('error', (e) => window.__problems.push('error: ' + e.message));
window.addEventListener('unhandledrejection', (e) => window.__problems.push('rejection: ' + String(e.reason)));
)JS";

// A service that is down until `listen` is called on its socket, then answers
// every request with a small page.
class LateService {
 public:
  LateService() : socket_(test_support::bind_loopback(0)) {}
  ~LateService() {
    stop_ = true;
    ::shutdown(socket_.fd, SHUT_RDWR);
    ::close(socket_.fd);
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(socket_.port) + "/start"; }
  void come_up() {
    ::listen(socket_.fd, 16);
    thread_ = std::thread([this] {
      while (!stop_) {
        int client = ::accept4(socket_.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        test_support::read_request_head(client);
        const std::string body = "<!doctype html><title>up</title><p id=\"up\">service page</p>";
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }

 private:
  test_support::LoopbackSocket socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Harness::Options main_window_options() {
  Harness::Options options;
  options.init_scripts.push_back(kProblemRecorder);
  for (std::string& s : Harness::main_window_scripts(Harness::window_config_json())) {
    options.init_scripts.push_back(std::move(s));
  }
  options.failure_page = wisp::failure_page_html;
  return options;
}

TEST(FailurePage, ShowsUnderTheFailedAddressAndReloadsUntilTheServiceAnswers) {
  engine::PrivateHome home;
  LateService service;
  Harness h(main_window_options());

  h.load(service.url());
  // The button takes the focus at the page's first rendering update, which
  // may come after the load has been reported.
  EXPECT_TRUE(h.wait_for([&] { return h.eval("return document.activeElement && document.activeElement.id;") == "retry"; }))
      << "the Try again button never took the focus";
  Json page = h.eval(R"JS(
    localStorage.setItem('probe', 'kept');
    return {
      href: location.href,
      text: document.body.innerText,
      retry: document.getElementById('retry').textContent,
      storage: localStorage.getItem('probe'),
      dragStrip: document.getElementById('wisp-top-dom') !== null,
      problems: window.__problems,
    };)JS");
  EXPECT_EQ(page["href"], service.url());
  const std::string text = page["text"].get<std::string>();
  EXPECT_NE(text.find("The service could not be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("Address: " + service.url()), std::string::npos) << text;
  EXPECT_NE(text.find("Reason: Could not connect"), std::string::npos) << text;
  EXPECT_EQ(page["retry"], "Try again");
  // The page scripts ran there (the drag strip) and met no error, local
  // storage included.
  EXPECT_EQ(page["storage"], "kept");
  EXPECT_TRUE(page["dragStrip"].get<bool>());
  EXPECT_EQ(page["problems"], Json::array());

  // The context menu's Reload while the service is still down, then once it is up.
  h.reload();
  EXPECT_EQ(h.eval("return document.getElementById('retry') !== null;"), true);
  service.come_up();
  h.reload();
  EXPECT_EQ(h.eval("return [location.href, document.getElementById('up') && document.getElementById('up').textContent, window.__problems];"),
            Json::array({service.url(), "service page", Json::array()}));
}

// The addresses of the loads that failed in the web view, whoever handled them.
class FailedLoads {
 public:
  FailedLoads() { hook_ = g_signal_add_emission_hook(signal_, 0, &FailedLoads::seen, this, nullptr); }
  ~FailedLoads() { g_signal_remove_emission_hook(signal_, hook_); }
  const std::vector<std::string>& uris() const { return uris_; }

 private:
  static gboolean seen(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
    const char* uri = g_value_get_string(&values[2]);
    static_cast<FailedLoads*>(data)->uris_.emplace_back(uri ? uri : "");
    return TRUE;
  }
  guint signal_ = g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW);
  gulong hook_ = 0;
  std::vector<std::string> uris_;
};

// The service's page follows a link to another origin, whose server sends it
// on to an address that is no web page. Such an address is never shown and
// nothing of it runs: the service's page stays, with its calls' rights. A web
// address that cannot be reached still gets the failure page, and Try again.
TEST(FailurePage, AForeignRedirectNeverRunsOrShowsItsAddress) {
  engine::PrivateHome home;
  engine::FixtureServer service, other;
  service.page("/start", "<!doctype html><p id='start'>service</p>");
  // Each would tell the service it ran, and call the application.
  const std::string beacon = service.url("/ran");
  const std::string script = "new Image().src='" + beacon + "';window.__SHELL__.invoke('probe',{});";
  const std::pair<std::string, std::string> targets[] = {
      {"javascript", "javascript:" + script},
      {"data", "data:text/html,%3Cscript%3E" + script + "%3C/script%3E"},
  };
  for (const auto& [name, target] : targets) {
    other.route("/" + name, engine::FixtureServer::Response{302, "text/plain", "", {{"Location", target}}});
  }
  Harness::Options options = main_window_options();
  options.url = service.url("/start");
  options.resolve_with = {{"probe", nullptr}};
  Harness h(std::move(options));
  FailedLoads failed;

  for (const auto& [name, target] : targets) {
    const std::size_t failures = failed.uris().size();
    h.eval("const a = document.createElement('a'); a.href = " + Json(other.url("/" + name)).dump() +
           "; document.body.append(a); a.click();");
    ASSERT_TRUE(h.wait_for([&] { return failed.uris().size() > failures; })) << name;
    EXPECT_EQ(failed.uris().back().rfind(name + ":", 0), 0u) << failed.uris().back();
    EXPECT_TRUE(h.wait_for([&] { return !webkit_web_view_is_loading(h.window().webview()); })) << name;
    // The page shown is the service's own, and nothing else came.
    // What is shown is a web page (the service's, or what the other server
    // answered before it sent the page on), never the address sent to.
    const Json shown = h.eval("return [location.href, document.documentElement.outerHTML.includes('/ran')];");
    EXPECT_EQ(shown[0].get<std::string>().rfind("http://127.0.0.1:", 0), 0u) << name << ": " << shown;
    EXPECT_EQ(shown[1], false) << name;
    EXPECT_EQ(h.window().url(), shown[0].get<std::string>()) << name;
    h.spin(300);
    const auto requests = service.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/ran"), 0) << name;
    EXPECT_TRUE(h.app_calls().empty()) << name;
    h.load(service.url("/start"));
  }

  // A web address that cannot be reached, followed from the page.
  LateService down;
  h.eval("location.href = " + Json(down.url()).dump() + ";");
  ASSERT_TRUE(h.wait_for([&] { return h.window().url() == down.url() &&
                                      h.eval("return document.getElementById('retry') !== null;") == true; }));
  down.come_up();
  h.eval("document.getElementById('retry').click();");
  EXPECT_TRUE(h.wait_for([&] { return h.eval("return document.getElementById('up') !== null;") == true; }));
  EXPECT_TRUE(h.app_calls().empty());
}

}  // namespace
