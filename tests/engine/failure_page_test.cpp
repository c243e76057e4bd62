// The main window's failure page in a real web view: shown under the address
// that failed with the page scripts running without an error, or under the
// web address whose server sent the load on to another scheme, or under the
// address of a page whose process ended, and reloaded (Try again, Ctrl+R, the
// context menu's Reload) until the service answers.

#include "app/failure_page.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"
#include "tests/support/loopback.hpp"

namespace {

using engine::Harness;
using shell::Json;

// The failure page speaks English whatever locale the tests run in.
const bool english = (::setenv("LANG", "en_US.UTF-8", 1), true);

// Runs before the page scripts: keeps every error a script reports or throws.
constexpr const char* kProblemRecorder = R"JS(
window.__problems = [];
const reportError = console.error;
console.error = (...args) => { window.__problems.push(args.map(String).join(' ')); reportError.apply(console, args); };
window.addEventListener('error', (e) => window.__problems.push('error: ' + e.message));
window.addEventListener('unhandledrejection', (e) => window.__problems.push('rejection: ' + String(e.reason)));
)JS";

// A service that is down (its port taken, nothing listening) until it comes
// up, then answers every request for /start with a small page.
class LateService {
 public:
  std::string url() const { return url_; }
  void come_up() {
    service_.emplace(std::move(port_));
    service_->page("/start", "<!doctype html><title>up</title><p id=\"up\">service page</p>");
  }

 private:
  test_support::LoopbackSocket port_;
  const std::string url_ = port_.url("/start");
  std::optional<engine::FixtureServer> service_;
};

// The main window's page scripts and failure page, first showing `url`.
Harness::Options main_window_options(std::string url = "about:blank") {
  Harness::Options options;
  options.url = std::move(url);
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

// Waits for the failure page under `address` and checks what it says: that
// address and `reason`, with the Try again button holding the focus.
void expect_failure_page(Harness& h, const std::string& address, const std::string& reason) {
  ASSERT_TRUE(h.wait_for([&] {
    return h.window().url() == address && !webkit_web_view_is_loading(h.window().webview()) &&
           h.eval("return document.getElementById('retry') !== null;") == true;
  })) << "shown: " << h.window().url();
  Json page = h.eval("return [location.href, document.title, document.body.innerText, document.activeElement.id];");
  EXPECT_EQ(page[0], address);
  EXPECT_EQ(page[1], "The service could not be reached");
  const std::string text = page[2].get<std::string>();
  EXPECT_NE(text.find("Address: " + address), std::string::npos) << text;
  EXPECT_NE(text.find("Reason: " + reason), std::string::npos) << text;
  EXPECT_EQ(page[3], "retry");
}

// What a foreign target would do if any of it ran: tell the service, change
// the title and call the application.
std::string foreign_script(const engine::FixtureServer& service, const std::string& name) {
  return "navigator.sendBeacon(" + Json(service.url("/ran?" + name)).dump() +
         "); document.title = 'ran'; window.__SHELL__.invoke('probe', {});";
}

std::string escaped(const std::string& text) {
  g_autofree char* out = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  return out;
}

// A load of a web address whose server sends it on to an address of another
// scheme shows the failure page under the web address that sent it on,
// whether it is the start address or a link's: nothing of the target is
// shown, none of its script runs, and the page's calls are judged by that
// web address. Try again, Ctrl+R and Reload load the address anew, and once
// its server answers with a page, that page is shown.
TEST(FailurePage, AServerSendingALoadToAnotherSchemeGetsTheFailurePage) {
  engine::PrivateHome home;
  engine::FixtureServer service, other;
  service.page("/start", "<!doctype html><p id='start'>service</p>");
  auto page_for = [&](const std::string& name) {
    return "<!doctype html><title>target</title><script>" + foreign_script(service, name) + "</script>";
  };
  const std::filesystem::path file = home.path() / "target.html";
  g_file_set_contents(file.c_str(), page_for("file").c_str(), -1, nullptr);
  g_autofree char* file_uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);

  struct Case {
    std::string name;
    std::string target;
    std::string first = "";  // the path asked for, when its server sends the load on to `name`'s first
    bool as_start = true;    // also tried as the start address
    std::string reason = "";  // the reason shown, when not that the address was sent on
  };
  const std::vector<Case> cases = {
      {"data", "data:text/html," + escaped(page_for("data"))},
      {"about-blank", "about:blank"},
      {"about-srcdoc", "about:srcdoc"},
      {"blob", "blob:" + service.url("/0b9e5c4c-8d2e-4d7a-9f1e-3c2a1b0d9e8f")},  // the link's is a live one
      // The engine ends the page's process rather than follow a web server to a file.
      {"file", file_uri, "", true, "The page's process ended unexpectedly"},
      {"unknown", "tandrel-test-unknown:" + escaped(page_for("unknown"))},
      {"shell", "shell://localhost/probe.html"},
      {"javascript", "javascript:" + escaped(foreign_script(service, "javascript"))},
      {"data-after-a-redirect", "data:text/html," + escaped(page_for("chain")), "/first", false},
  };
  auto redirect = [&](const Case& c, const std::string& target) {
    // The redirect's own body is a page with a script too.
    other.route("/" + c.name, engine::FixtureServer::Response{302, "text/html", page_for("body"), {{"Location", target}}});
    if (!c.first.empty()) {
      other.route(c.first, engine::FixtureServer::Response{302, "text/plain", "", {{"Location", other.url("/" + c.name)}}});
    }
  };
  auto options = [&](const std::string& url) {
    Harness::Options o = main_window_options(url);
    o.resolve_with = {{"probe", nullptr}};
    o.local_files = {{"/probe.html", page_for("shell")}};
    return o;
  };
  // The ways to try again, in turn.
  const std::vector<std::pair<std::string, std::function<void(Harness&)>>> retries = {
      {"Try again", [](Harness& h) { h.key("Return"); }},
      {"Ctrl+R", [](Harness& h) { h.key("ctrl+r"); }},
      {"Reload", [](Harness& h) { h.reload(); }},
  };
  std::size_t turn = 0;

  // The failure page under the address that sent the load on, then retries
  // once its server answers with a page.
  auto check = [&](Harness& h, const Case& c, const std::string& how) {
    SCOPED_TRACE(c.name + " " + how);
    const std::string address = other.url("/" + c.name);
    const std::string reason = !c.reason.empty() ? c.reason
        : "Redirected to an address that is not a web page (" + c.target.substr(0, c.target.find(':') + 1) + ")";
    ASSERT_NO_FATAL_FAILURE(expect_failure_page(h, address, reason));
    // No target called the application, and the failure page's calls are
    // judged by the web address it stands for.
    EXPECT_EQ(h.invoke("probe"), (Json{{"ok", nullptr}}));
    for (const auto& call : h.app_calls()) EXPECT_EQ(call.page_url.rfind(other.url("/"), 0), 0u) << call.page_url;
    EXPECT_EQ(h.app_calls().back().page_url, address);

    other.page("/" + c.name, "<!doctype html><p id='up'>up</p>");
    const auto& [way, retry] = retries[turn++ % retries.size()];
    retry(h);
    EXPECT_TRUE(h.wait_for([&] {
      return h.window().url() == address && !webkit_web_view_is_loading(h.window().webview()) &&
             h.eval("return document.getElementById('up') !== null;") == true;
    })) << "no page after " << way;
  };

  {
    Harness h(options(service.url("/start")));
    for (const Case& c : cases) {
      std::string target = c.target;
      if (c.name == "blob") {
        target = h.eval("return URL.createObjectURL(new Blob([" + Json(page_for("blob")).dump() +
                        "], {type: 'text/html'}));").get<std::string>();
      }
      redirect(c, target);
      const std::string link = other.url(c.first.empty() ? "/" + c.name : c.first);
      h.eval("const a = document.createElement('a'); a.href = " + Json(link).dump() +
             "; document.body.append(a); a.click();");
      check(h, c, "followed from a link");
      h.load(service.url("/start"));
    }
  }
  for (const Case& c : cases) {
    if (!c.as_start) continue;
    redirect(c, c.target);
    Harness h(options(other.url("/" + c.name)));
    check(h, c, "as the start address");
  }

  // The service never hears of a target's script.
  for (const std::string& r : service.requests()) EXPECT_NE(r.rfind("/ran", 0), 0u) << r;
}

// A framed page's server that sends its frame on to a file never shows the
// file. The engine ends the page's process for it, and does so before the
// shell is asked about the frame's move (refusing the move there does not
// keep the page): what was typed into the page is gone with the process, and
// the window shows the failure page under the address of the page that
// framed it, from which Try again brings that page back. Should the engine
// ever refuse the move itself, the page must stay as it was, typing and all.
TEST(FailurePage, AFrameSentOnToAFileShowsNoFileAndLeavesNoEmptyWindow) {
  engine::PrivateHome home;
  engine::FixtureServer service, framed;
  service.page("/start", "<!doctype html><input id='field'>");
  const std::string address = service.url("/start");
  struct Case {
    std::string target;
    std::string frame_host;  // the frame's: another site, or the same site on another port
  };
  const std::vector<Case> cases = {
      {"file:///etc/hostname", "localhost"},
      {"file:///tmp/", "127.0.0.1"},
  };
  bool ended = false;  // outlives the web view
  Harness h(main_window_options(address));
  g_signal_connect(h.window().webview(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                   }),
                   &ended);
  auto page_is_back = [&] {
    return h.window().url() == address && !webkit_web_view_is_loading(h.window().webview()) &&
           h.eval("return document.getElementById('field') !== null;") == true;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " from " + c.frame_host);
    ended = false;
    framed.route("/frame", engine::FixtureServer::Response{302, "text/html", "moved", {{"Location", c.target}}});
    h.eval("document.getElementById('field').focus();");
    h.key("t y p e d");
    ASSERT_TRUE(h.wait_for([&] { return h.eval("return document.getElementById('field').value;") == "typed"; }));
    // The page says when its frame has loaded through its title, which the
    // test reads without the page's process.
    const std::string frame = "http://" + c.frame_host + ":" + std::to_string(framed.port()) + "/frame";
    h.eval("const f = document.createElement('iframe'); f.onload = () => { document.title = 'framed'; };"
           " f.src = " + Json(frame).dump() + "; document.body.append(f);");
    ASSERT_TRUE(h.wait_for([&] {
      const char* title = webkit_web_view_get_title(h.window().webview());
      return ended || (title && std::string(title) == "framed");
    })) << "neither the frame loaded nor the page's process ended";

    if (!ended) {
      EXPECT_EQ(h.eval("return [location.href, document.getElementById('field').value];"),
                Json::array({address, "typed"}));
      h.load(address);
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(expect_failure_page(h, address, "The page's process ended unexpectedly"));
    h.key("Return");
    EXPECT_TRUE(h.wait_for(page_is_back)) << "no page after Try again";
  }
  // Each frame did reach its server, which sent it on.
  EXPECT_EQ(framed.requests(), std::vector<std::string>(cases.size(), "/frame"));
}

// A web address that cannot be reached, followed from the page, gets the
// failure page, and Try again.
TEST(FailurePage, AnUnreachableAddressFollowedFromThePageGetsTheFailurePage) {
  engine::PrivateHome home;
  engine::FixtureServer service;
  service.page("/start", "<!doctype html><p id='start'>service</p>");
  Harness h(main_window_options(service.url("/start")));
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
