// Page calls through the real bridge: which pages may call which commands,
// what the granted window and link-opening commands do, that only the
// shell's own world reaches the native channel, and how calls of every size
// go out and are put together.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"
#include "shell/src/bridge.hpp"
#include "shell/src/call_assembly.hpp"
#include "tests/support/files.hpp"

namespace fs = std::filesystem;
using engine::ChannelTap;
using engine::FixtureServer;
using engine::Harness;
using shell::Json;
using test_support::read_file;
using test_support::write_file;

namespace {

// A private home whose default handler for web addresses writes the address
// it was given into a file, so a test sees what the link-opening command
// handed to the system.
struct OpenerHome {
  engine::PrivateHome home;
  fs::path opened = home.path() / "opened.txt";
  OpenerHome() {
    fs::path data = home.path() / "data", config = home.path() / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    write_file(data / "applications/test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Test opener\n"
               "Exec=/bin/sh -c 'echo \"$1\" >> " + opened.string() + "' opener %u\n"
               "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
    write_file(config / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=test-opener.desktop\n"
               "x-scheme-handler/http=test-opener.desktop\n");
  }
  std::string opened_text() const { return read_file(opened); }
};

OpenerHome& private_home() {
  static OpenerHome home;
  return home;
}
const bool home_ready = (private_home(), true);

constexpr const char* kLocalPage = "<!doctype html><html><body><p>local</p></body></html>";

Json not_allowed(const std::string& cmd) { return Json{{"error", "Command " + cmd + " not allowed by ACL"}}; }

const Json kForeign = {{"ok", false}, {"error", "refused: the call did not come through the page's own bridge"}};

// Posts [head, ...parts] (`parts` a script expression of an array) to the
// call channel from the shell's own world, as the call sender would: what a
// sender gone wrong could post. The parsed answer.
Json post(Harness& h, const std::string& head, const std::string& parts = "[]") {
  Json answer = h.eval("return await window.webkit.messageHandlers.shellIpc.postMessage([" + Json(head).dump() +
                           "].concat(" + parts + "));",
                       shell::kBridgeWorld);
  return answer.is_string() ? Json::parse(answer.get<std::string>()) : answer;
}

// A script expression of the parts of a call: its text, then the lists of
// bytes `lists` (a script expression of an array of strings).
std::string parts_of(const std::string& text, const std::string& lists = "[]") {
  return "[" + Json(text).dump() + "].concat(" + lists + ")";
}

// Posts a call of the parts `parts` (a script expression) in one piece, then
// its end, with the token `token`; the end's parsed answer.
Json post_call(Harness& h, const std::string& token, const std::string& parts) {
  static int number = 1000;
  const std::string call = std::to_string(number++);
  post(h, token + "\npiece " + call + " 0 0", parts);
  return post(h, token + "\nend " + call);
}

const std::string kTooManyLists = "malformed call: more than 1024 lists of bytes in one call";

}  // namespace

TEST(Bridge, LocalPagesMayCallGrantedCommandsOnly) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  EXPECT_EQ(h.invoke("plugin:window|is_fullscreen"), (Json{{"ok", false}}));
  EXPECT_EQ(h.invoke("plugin:window|theme"), (Json{{"ok", "light"}}));
  for (const char* refused : {"plugin:window|minimize", "plugin:http|fetch", "plugin:oauth|start",
                              "plugin:window-state|save_window_state"}) {
    EXPECT_EQ(h.invoke(refused), not_allowed(refused)) << refused;
  }
}

TEST(Bridge, RemotePagesOutsideTheRulesAreRefusedButReachAppCommands) {
  FixtureServer server;
  server.page("/", "<!doctype html><p>remote</p>");
  Harness h({.url = server.url("/"), .resolve_with = {{"download_file", nullptr}}});
  EXPECT_EQ(h.invoke("plugin:window|is_fullscreen"), not_allowed("plugin:window|is_fullscreen"));
  EXPECT_EQ(h.invoke("plugin:window|minimize"), not_allowed("plugin:window|minimize"));
  EXPECT_EQ(h.invoke("plugin:http|fetch"), not_allowed("plugin:http|fetch"));

  EXPECT_EQ(h.invoke("download_file", "{params: {url: 'http://127.0.0.1/a.pdf', filename: 'a.pdf'}}"),
            (Json{{"ok", nullptr}}));
  auto calls = h.app_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cmd, "download_file");
  EXPECT_EQ(calls[0].page_url, server.url("/"));
  EXPECT_EQ(h.invoke("send_notification"), (Json{{"error", "Command send_notification not found"}}));
}

// Only the shell's own world finds the channel. Neither the page's world nor
// a frame of the same or another origin finds it under any name, and nothing
// they post any way they can reaches a handler.
TEST(Bridge, NoPageOrFrameFindsTheChannel) {
  FixtureServer server;
  const std::string probe = R"(
    const report = {};
    const handlers = window.webkit && window.webkit.messageHandlers;
    report.handlers = typeof handlers;
    report.found = [];
    for (const name of ["shellIpc", "shell", "ipc", "__SHELL__", "external"]) {
      try { if (handlers && handlers[name]) report.found.push(name); } catch (e) {}
    }
    try { handlers.shellIpc.postMessage(["x"]); report.posted = true; } catch (e) { report.posted = false; }
    try { report.parent = typeof window.parent.__SHELL__.invoke; } catch (e) { report.parent = "blocked"; }
  )";
  server.page("/frame.html", "<!doctype html><script>" + probe + "parent.postMessage(report, '*');</script>");
  const std::string page = "<!doctype html><body><script>window.reports = []; addEventListener('message', "
                           "(e) => reports.push(e.data));</script>"
                           "<iframe src='" + server.url("/frame.html") + "'></iframe>"
                           "<iframe src='/frame.html'></iframe></body>";
  Harness h({.url = "shell://localhost/index.html",
             .local_files = {{"/index.html", page},
                             {"/frame.html", "<!doctype html><script>" + probe +
                                                 "parent.postMessage(report, '*');</script>"}}});
  ChannelTap tap;
  ASSERT_TRUE(h.wait_for([&] { return h.eval("return reports.length;") == 2; }));
  Json reports = h.eval("return reports;");
  reports.push_back(h.eval(probe + "return report;"));
  int seen = 0;
  for (const Json& report : reports) {
    EXPECT_EQ(report["found"], Json::array()) << report;
    EXPECT_EQ(report["posted"], false) << report;
    if (report["parent"] == "blocked") seen |= 1;
    if (report["parent"] == "function") seen |= 2;
  }
  EXPECT_EQ(seen, 3) << reports;  // a frame of another origin is kept out; one of the page's own is not
  EXPECT_EQ(tap.count(), 0);
  // The shell's own world finds it.
  EXPECT_EQ(h.eval("return typeof window.webkit.messageHandlers.shellIpc.postMessage;", shell::kBridgeWorld),
            "function");
}

TEST(Bridge, WindowCommandsChangeTheRealWindow) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  GtkWindow* w = h.window().gtk_window();
  auto fullscreen = [&] { return h.window().is_fullscreen().value(); };

  EXPECT_EQ(h.invoke("plugin:window|set_fullscreen", "{label: 'wisp', value: true}"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(h.wait_for(fullscreen));
  EXPECT_EQ(h.invoke("plugin:window|is_fullscreen"), (Json{{"ok", true}}));
  h.invoke("plugin:window|set_fullscreen", "{label: 'wisp', value: false}");
  EXPECT_TRUE(h.wait_for([&] { return !fullscreen(); }));

  h.invoke("plugin:window|toggle_maximize");
  EXPECT_TRUE(h.wait_for([&] { return gtk_window_is_maximized(w); }));
  h.invoke("plugin:window|toggle_maximize");
  EXPECT_TRUE(h.wait_for([&] { return !gtk_window_is_maximized(w); }));
  h.invoke("plugin:window|maximize");
  EXPECT_TRUE(h.wait_for([&] { return gtk_window_is_maximized(w); }));

  EXPECT_EQ(h.invoke("plugin:window|set_fullscreen", "{label: 'wisp'}")["error"],
            "invalid args `value` for command `plugin:window|set_fullscreen`: "
            "command plugin:window|set_fullscreen missing required key value");
  EXPECT_EQ(h.invoke("plugin:window|set_fullscreen", "{label: 'wisp', value: 'yes'}")["error"],
            "invalid args `value` for command `plugin:window|set_fullscreen`: expected a boolean");
}

TEST(Bridge, LinksOpenOutsideOnlyForWebMailAndTelephoneAddresses) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  EXPECT_EQ(h.invoke("plugin:shell|open", "{path: 'https://example.com/docs?a=1'}"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(h.wait_for([&] { return private_home().opened_text() == "https://example.com/docs?a=1\n"; }))
      << private_home().opened_text();

  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", ""}) {
    Json answer = h.invoke("plugin:shell|open", "{path: " + Json(refused).dump() + "}");
    ASSERT_TRUE(answer.contains("error")) << refused;
    EXPECT_NE(answer["error"].get<std::string>().find("only http, https, mailto and tel"), std::string::npos) << answer;
  }
  EXPECT_EQ(private_home().opened_text(), "https://example.com/docs?a=1\n");
}

TEST(Bridge, NewWindowLinksOpenOutsideOnAClick) {
  std::string page = "<!doctype html><body style='margin:0'>"
                     "<a id='out' target='_blank' href='https://example.org/terms' "
                     "style='display:block;width:300px;height:60px'>terms</a>"
                     "<a id='in' href='#stay' style='display:block;width:300px;height:60px'>stay</a></body>";
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", page}}});
  std::string before = private_home().opened_text();
  h.click(20, 20);
  EXPECT_TRUE(h.wait_for([&] { return private_home().opened_text() == before + "https://example.org/terms\n"; }))
      << private_home().opened_text();
  EXPECT_EQ(h.eval("return location.href;"), "shell://localhost/index.html");
}

TEST(Bridge, PluginPageMembersAreAttachedReadOnly) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  EXPECT_EQ(h.eval(R"(
    const api = window.__SHELL__;
    const names = ["globalShortcut", "http", "shell", "windowState"];
    const kinds = names.map((n) => typeof api[n]);
    names.forEach((n) => { try { api[n] = null; } catch (e) {} });
    return [kinds, names.map((n) => api[n] !== null)];)"),
            (Json{{"object", "object", "object", "object"}, {true, true, true, true}}));
}

TEST(Bridge, LocalContentServesTheEmbeddedAsset) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  EXPECT_EQ(h.eval("const r = await fetch('/cli.js'); return [r.status, await r.text()];"),
            (Json{200, read_file(TEST_SOURCE_DIR "/dist/cli.js")}));
  EXPECT_EQ(h.eval("try { await fetch('/missing.js'); return 'loaded'; } catch (e) { return 'failed'; }"), "failed");
}

// What a page hooks sees only the page's own values, nothing of the shell's.
TEST(Bridge, PageHooksSeeNothingOfTheShell) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  ChannelTap tap;
  // A getter on Object.prototype.toJSON sees every object the page's
  // arguments are written out from.
  Json result = h.eval(R"(
    const seen = [];
    Object.defineProperty(Object.prototype, "toJSON", {configurable: true, get() {
      for (const k of Object.keys(this)) seen.push(k + "=" + String(this[k]));
      return undefined;
    }});
    try {
      return [await window.__SHELL__.invoke("plugin:window|theme", {label: "wisp", nested: {deep: 1}}), seen];
    } finally { delete Object.prototype.toJSON; })");
  ASSERT_EQ(result[0], "light") << result;
  const std::string token = tap.last_token();
  ASSERT_EQ(token.size(), 36u);
  ASSERT_FALSE(result[1].empty());  // the hook did run
  for (const Json& seen : result[1]) {
    EXPECT_TRUE(seen == "label=wisp" || seen == "nested=[object Object]" || seen == "deep=1") << seen;
  }
  EXPECT_EQ(result.dump().find(token), std::string::npos);
}

// Hooks a page puts on what promises, arrays and objects use run only the
// page's own code, and those on what the bridge uses to hand calls over
// never run: a second long call made from them while a first goes out waits
// its turn, both arrive whole one after the other, and nothing the hooks see
// holds the page load's token.
TEST(Bridge, HooksCannotJoinOrReadALongCall) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"first", "1"}, {"second", "2"}},
             .local_files = {{"/index.html", kLocalPage}}});
  ChannelTap tap;
  // What the hooks see is kept in a text: an array would run the hooks on
  // Array.prototype itself.
  const Json result = h.eval(R"(
    let seen = "";
    const note = (what, value) => { try { seen += what + ": " + String(value) + "\n"; } catch (e) { seen += what + "\n"; } };
    const big = "a".repeat(3 << 20);
    let second = null;
    const fire = (what, value) => {
      note(what, value);
      if (second) return;
      second = "being made";  // the call below runs the hooks itself
      second = window.__SHELL_INTERNALS__.invoke("second", {s: big + "b"});
    };
    const then = Promise.prototype.then;
    const hooked = [];
    const hook = (target, name, descriptor) => {
      hooked.push([target, name, Object.getOwnPropertyDescriptor(target, name)]);
      Object.defineProperty(target, name, Object.assign(Object.create(null), {configurable: true}, descriptor));
    };
    // What the bridge hands calls and answers over with: the page itself
    // uses none of it here. (Hooked first, to be put back last.)
    const builtIns = [[MessagePort.prototype, "postMessage"], [MessagePort.prototype, "start"],
                      [EventTarget.prototype, "addEventListener"], [EventTarget.prototype, "dispatchEvent"],
                      [Uint8Array.prototype, "set"]];
    for (const [target, name] of builtIns) {
      const real = target[name];
      hook(target, name, {writable: true, value: function (...args) { note("bridge: " + name); return real.apply(this, args); }});
    }
    for (const name of ["data", "ports"]) {
      const real = Object.getOwnPropertyDescriptor(MessageEvent.prototype, name).get;
      hook(MessageEvent.prototype, name, {get() { note("bridge: " + name); return real.call(this); }});
    }
    hook(Promise.prototype, "constructor", {get() { fire("constructor", this); return Promise; }});
    hook(Promise.prototype, "then", {writable: true, value: function (...args) {
      fire("then", this);
      for (const a of args) note("then's argument", a);
      return then.apply(this, args);
    }});
    hook(Promise, Symbol.species, {get() { fire("species", this); return Promise; }});
    for (const name of ["0", "1", "2", "3"]) {
      hook(Array.prototype, name, {get() { fire("get " + name); }, set(v) { fire("set " + name, v); }});
    }
    for (const name of ["then", "next", "constructor", "value", "writable", "get", "set"]) {
      hook(Object.prototype, name, {get() { fire("get " + name); }, set(v) { fire("set " + name, v); }});
    }
    try {
      // Past the page object, whose recording of calls runs the hooks.
      const first = window.__SHELL_INTERNALS__.invoke("first", {s: big});
      const answers = [await first, await second];
      return {answers, seen};
    } finally {
      for (const [target, name, was] of hooked.reverse()) {
        if (was) Object.defineProperty(target, name, was);
        else delete target[name];
      }
    })");
  EXPECT_EQ(result["answers"], (Json{"1", "2"})) << result.dump().substr(0, 2000);
  const auto calls = h.app_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].cmd, "first");
  EXPECT_TRUE(calls[0].payload == (Json{{"s", std::string(3 << 20, 'a')}}));
  EXPECT_EQ(calls[1].cmd, "second");
  EXPECT_TRUE(calls[1].payload == (Json{{"s", std::string(3 << 20, 'a') + "b"}}));
  const std::string token = tap.last_token();
  ASSERT_EQ(token.size(), 36u);
  ASSERT_NE(result["seen"], "");  // the hooks did run
  EXPECT_EQ(result.dump().find(token), std::string::npos);
  EXPECT_EQ(result["seen"].get<std::string>().find("bridge: "), std::string::npos) << result["seen"];
}

// A call is taken only with the token of the page load shown: a post of an
// earlier load, or one without a token, is refused.
TEST(Bridge, ATokenFromOnePageLoadIsRefusedOnTheNext) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  const std::string text = "json\n\"plugin:window|theme\"\n{}";
  const Json light = {{"ok", true}, {"value", "light"}};
  const std::string first = engine::page_token(h);
  EXPECT_EQ(post_call(h, first, parts_of(text)), light);

  h.reload();
  const std::string second = engine::page_token(h);
  EXPECT_NE(second, first);
  EXPECT_EQ(post_call(h, first, parts_of(text)), kForeign);
  EXPECT_EQ(post_call(h, second, parts_of(text)), light);
  EXPECT_EQ(post_call(h, "", parts_of(text)), kForeign);
  EXPECT_EQ(post(h, second), kForeign);
  EXPECT_EQ(post(h, second + "\n" + std::string(300, ' ')), kForeign);

  h.load("shell://localhost/index.html?next");
  EXPECT_EQ(post_call(h, second, parts_of(text)), kForeign);
}

TEST(Bridge, ThePageObjectIsFrozen) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  EXPECT_EQ(h.eval(R"(
    const api = window.__SHELL__;
    const before = api.invoke;
    try { api.invoke = () => "stolen"; } catch (e) {}
    try { api.extra = 1; } catch (e) {}
    try { Object.defineProperty(api, "invoke", {value: 1}); } catch (e) {}
    return [Object.isFrozen(api), api.invoke === before, "extra" in api,
            Object.isFrozen(window.__SHELL_INTERNALS__), await api.invoke("plugin:window|theme")];)"),
            (Json{true, true, false, true, "light"}));
}

TEST(Bridge, UnreadableArgumentsAreMalformedCalls) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"download_file", nullptr}},
             .local_files = {{"/index.html", kLocalPage}}});
  for (const char* cmd : {"download_file", "plugin:window|theme"}) {
    Json answer = h.invoke(cmd, R"({params: {url: "http://127.0.0.1/\ud800", filename: "a"}})");
    ASSERT_TRUE(answer.contains("error")) << answer;
    const std::string error = answer["error"].get<std::string>();
    EXPECT_EQ(error.rfind("malformed call: the arguments are not JSON: ", 0), 0u) << error;
    EXPECT_NE(error.find("surrogate"), std::string::npos) << error;
  }
  EXPECT_TRUE(h.app_calls().empty());
}

// An address with a bare "%" is a web address, as the start address or
// loaded later, and its fragments keep its grants.
TEST(Bridge, AnAddressWithABarePercentKeepsItsGrants) {
  FixtureServer server;
  server.page("/logindesk", "<!doctype html><p>desk</p>");
  server.page("/report%zz", "<!doctype html><p>report</p>");
  const struct {
    std::string path;
    bool at_start;
  } cases[] = {
      {"/logindesk?discount=100%", false},
      {"/logindesk?discount=100%", true},
      {"/report%zz", true},
  };
  for (const auto& c : cases) {
    const std::string url = server.url(c.path);
    Harness h({.url = c.at_start ? url : server.url("/logindesk"),
               .remote_grants = {{"plugin:window|theme", "http://127.0.0.1:*"}}});
    if (!c.at_start) h.load(url);
    ASSERT_EQ(h.window().url(), url);
    EXPECT_EQ(h.invoke("plugin:window|theme"), (Json{{"ok", "light"}})) << url;
    h.eval("location.hash = '50%';");
    ASSERT_TRUE(h.wait_for([&] { return h.window().url() == url + "#50%"; })) << h.window().url();
    EXPECT_EQ(h.invoke("plugin:window|theme"), (Json{{"ok", "light"}})) << url;
    EXPECT_EQ(h.invoke("plugin:window|minimize"), not_allowed("plugin:window|minimize")) << url;
  }
}

// Records the page address of every call of "plugin:probe|hit" the access
// rules admitted, with the `from` its page gave.
class Probe : public shell::Plugin {
 public:
  struct Hit {
    std::string from, url;
  };
  explicit Probe(std::shared_ptr<std::vector<Hit>> hits) : hits_(std::move(hits)) {}
  std::string name() const override { return "probe"; }
  bool on_command(shell::App&, std::string_view, shell::Invoke& call) override {
    const Json& args = std::get<Json>(call.message.payload);
    hits_->push_back(Hit{args.value("from", ""), call.origin.url});
    call.resolver.resolve(nullptr);
    return true;
  }

 private:
  std::shared_ptr<std::vector<Hit>> hits_;
};

// A page outside the grants calls a granted command without pause while the
// shell takes the view to a granted page: by history (Back) and by loading an
// address. The new address is known before the page shown goes; none of the
// old page's calls is admitted for it. Moves within a granted page
// (pushState, fragments) keep its grants.
TEST(Bridge, AShellNavigationLendsNoAddressToThePageShown) {
  FixtureServer inside, outside;
  inside.page("/in", "<!doctype html><p>in</p>");
  inside.page("/in/moved", "<!doctype html><p>in, moved</p>");
  outside.page("/out", "<!doctype html><p>out</p>");
  auto hits = std::make_shared<std::vector<Probe::Hit>>();
  Harness::Options options;
  options.url = inside.url("/in");
  options.plugins.push_back(std::make_unique<Probe>(hits));
  options.remote_grants = {{"plugin:probe|hit", "http://127.0.0.1:" + std::to_string(inside.port())}};
  Harness h(std::move(options));
  const std::string hit = "window.__SHELL__.invoke('plugin:probe|hit', {from: 'in'})";

  EXPECT_EQ(h.eval("return await " + hit + ";"), nullptr);
  h.eval("history.pushState(null, '', '/in/moved');");
  ASSERT_TRUE(h.wait_for([&] { return h.window().url() == inside.url("/in/moved"); })) << h.window().url();
  EXPECT_EQ(h.eval("return await " + hit + ";"), nullptr);
  h.eval("location.hash = 'part';");
  ASSERT_TRUE(h.wait_for([&] { return h.window().url() == inside.url("/in/moved#part"); })) << h.window().url();
  EXPECT_EQ(h.eval("return await " + hit + ";"), nullptr);
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ(hits->back().url, inside.url("/in/moved#part"));

  // The outside page's calls, every millisecond and back to back.
  const std::string flood = R"(
    window.refused = 0;
    const call = () => window.__SHELL__.invoke('plugin:probe|hit', {from: 'out'}).then(() => {}, () => { refused++; });
    setInterval(call, 1);
    (async () => { for (;;) await call(); })();
    while (refused < 20) await new Promise((ok) => setTimeout(ok, 5));
    return refused;)";
  auto leaves_for_inside = [&](const std::string& how, const std::function<void()>& go, const std::string& to) {
    h.load(outside.url("/out"));
    ASSERT_GE(h.eval(flood).get<int>(), 20) << how;
    hits->clear();
    go();
    ASSERT_TRUE(h.wait_for([&] {
      return h.window().url() == to && !webkit_web_view_is_loading(h.window().webview());
    })) << how << ": " << h.window().url();
    EXPECT_EQ(h.eval("return await " + hit + ";"), nullptr) << how;
    for (const auto& [from, url] : *hits) EXPECT_EQ(from, "in") << how << ": admitted for " << url;
    EXPECT_FALSE(hits->empty()) << how;
  };
  leaves_for_inside("back", [&] { webkit_web_view_go_back(h.window().webview()); }, inside.url("/in/moved#part"));
  leaves_for_inside("load", [&] { webkit_web_view_load_uri(h.window().webview(), inside.url("/in").c_str()); },
                    inside.url("/in"));
}

// A page shown again by going back gets a token of its own load, like any other.
TEST(Bridge, CallsWorkAfterGoingBack) {
  FixtureServer server;
  server.page("/a", "<!doctype html><p>a</p>");
  server.page("/b", "<!doctype html><p>b</p>");
  Harness h({.url = server.url("/a"), .resolve_with = {{"download_file", nullptr}}});
  const std::string call = "download_file";
  const std::string args = "{params: {url: 'http://127.0.0.1/x', filename: 'x'}}";
  EXPECT_EQ(h.invoke(call, args), (Json{{"ok", nullptr}}));
  h.load(server.url("/b"));
  EXPECT_EQ(h.invoke(call, args), (Json{{"ok", nullptr}}));
  h.eval("history.back();");
  ASSERT_TRUE(h.wait_for([&] {
    return h.window().url() == server.url("/a") && !webkit_web_view_is_loading(h.window().webview());
  }));
  EXPECT_EQ(h.invoke(call, args), (Json{{"ok", nullptr}}));
}

// A large call is still being copied and read when a small one posted right
// after it is already read; the application gets them in the order the page
// made them all the same.
TEST(Bridge, CallsReachTheApplicationInTheOrderThePageMadeThem) {
  Harness h({.url = "shell://localhost/index.html",
             .resolve_with = {{"large", "large"}, {"small", "small"}},
             .local_files = {{"/index.html", kLocalPage}}});
  const std::map<std::string, std::string> large_args = {
      {"text", "{data: 'x'.repeat(12 << 20)}"},
      {"byte list", "{data: new Array(3 << 20).fill(7)}"},
  };
  for (int round = 0; round < 4; ++round) {
    for (const auto& [kind, args] : large_args) {
      h.clear_calls();
      Json answers = h.eval("const invoke = window.__SHELL__.invoke;"
                            "const large = invoke('large', " + args + "); const small = invoke('small');"
                            "return await Promise.all([large, small]);");
      EXPECT_EQ(answers, (Json{"large", "small"})) << kind;
      auto calls = h.app_calls();
      ASSERT_EQ(calls.size(), 2u) << kind;
      EXPECT_EQ(calls[0].cmd, "large") << kind << ", round " << round;
      EXPECT_EQ(calls[1].cmd, "small") << kind << ", round " << round;
    }
  }
}

// A call that cannot be read is answered and holds up none of the calls after it.
TEST(Bridge, AMalformedCallDoesNotHoldUpTheNext) {
  Harness h({.url = "shell://localhost/index.html",
             .resolve_with = {{"large", "large"}, {"small", "small"}},
             .local_files = {{"/index.html", kLocalPage}}});
  Json answers = h.eval(R"(
    const invoke = window.__SHELL__.invoke;
    const settle = (p) => p.then((v) => ({ok: v}), (e) => ({error: String(e)}));
    const calls = [invoke("large", {data: "x".repeat(12 << 20)}), invoke("bad", {data: "\ud800"}), invoke("small")];
    return await Promise.all(calls.map(settle));)");
  ASSERT_EQ(answers.size(), 3u) << answers;
  EXPECT_EQ(answers[0], (Json{{"ok", "large"}}));
  EXPECT_EQ(answers[1]["error"].get<std::string>().rfind("malformed call: ", 0), 0u) << answers[1];
  EXPECT_EQ(answers[2], (Json{{"ok", "small"}}));
  auto calls = h.app_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].cmd, "large");
  EXPECT_EQ(calls[1].cmd, "small");
}

// However many lists of bytes a call holds, it is answered: up to the limit
// it reaches the application; over it, whether it comes through the page
// object or is posted with the page's key past it, it is refused by name.
TEST(Bridge, CallsWithManyByteListsAreAnsweredWithinTheLimit) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  EXPECT_EQ(h.invoke("x", "{l: new Array(1024).fill([7])}"), (Json{{"ok", "x"}}));
  auto calls = h.app_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].payload["l"], Json(std::vector<Json>(1024, Json::binary({7}))));
  const std::string token = engine::page_token(h);
  for (const char* n : {"1025", "100000", "1000000"}) {
    EXPECT_EQ(h.invoke("x", std::string("{l: new Array(") + n + ").fill([7])}"), (Json{{"error", kTooManyLists}})) << n;
    EXPECT_EQ(post_call(h, token, parts_of("json t:\n\"x\"\n[]", std::string("new Array(") + n + ").fill('Bw==')")),
              (Json{{"ok", false}, {"error", kTooManyLists}})) << n;
  }
  EXPECT_EQ(h.app_calls().size(), 1u);
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
}

// A list of bytes goes in Base64. Posted past the sender, anything else
// (characters outside the alphabet, wherever they stand, a lone surrogate,
// which the engine does not copy out, padding out of place, a length that
// is no multiple of four) makes the call malformed; never is a shorter list
// taken.
TEST(Bridge, AByteListIsTakenWholeOrRefused) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  const std::string token = engine::page_token(h);
  const char* lists[] = {
      "'YWJj\\ud800'", "'\\ud800YWJj'", "'YW\\udc00Jj'", "'YWJj' + 'QUFB'.repeat(200000) + '\\ud800'",
      "'YWJ'", "'YWJjZ'", "'YW=j'", "'Y==='", "'YWJj\\n'", "' YWJj'", "'YWJj\\u00ff'", "'YWJj-_'",
      "'QUFB'.repeat(250000) + '\\u4e00'",
  };
  for (const char* list : lists) {
    for (const std::string text : {"bytes\n\"x\"\n", "json t:\n\"x\"\n{\"b\":\"t:0\"}"}) {
      Json answer = post_call(h, token, parts_of(text, std::string("[") + list + "]"));
      ASSERT_EQ(answer["ok"], false) << list << " " << answer;
      EXPECT_EQ(answer["error"], "malformed call: a list of bytes is not in Base64") << list;
    }
  }
  // A message text the engine cannot copy out whole is malformed too.
  EXPECT_EQ(post_call(h, token, "['json\\n\"x\"\\n{}\\ud800']"),
            (Json{{"ok", false}, {"error", "malformed call: the message text holds a lone surrogate"}}));
  EXPECT_TRUE(h.app_calls().empty());
  // Whole lists are taken, padded or not, and an empty one.
  const struct {
    const char* list;
    shell::RawBytes bytes;
  } whole[] = {{"'YWL/Y2Q='", {'a', 'b', 0xff, 'c', 'd'}}, {"'YWJj'", {'a', 'b', 'c'}}, {"'YQ=='", {'a'}}, {"''", {}}};
  for (const auto& w : whole) {
    h.clear_calls();
    EXPECT_EQ(post_call(h, token, parts_of("json t:\n\"x\"\n{\"b\":\"t:0\"}", std::string("[") + w.list + "]")),
              (Json{{"ok", true}, {"value", "x"}}));
    ASSERT_EQ(h.app_calls().size(), 1u) << w.list;
    EXPECT_EQ(h.app_calls()[0].payload, (Json{{"b", Json::binary(w.bytes)}})) << w.list;
  }
}

// A long call goes out in pieces, a post each, and arrives whole: texts
// with characters of two halves across the pieces' ends, and long lists of
// bytes. Pieces posted with the key past the page object that do not make
// a call refuse it at its end, and the next call is not held up.
TEST(Bridge, ALongCallArrivesWholeFromItsPieces) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  ChannelTap tap;
  // Two runs of characters of two halves, one of them a character later than
  // the other, so that pieces end within a run wherever they fall.
  std::string run;
  for (int i = 0; i < 3 << 19; ++i) run += "\xF0\x9F\x98\x80";
  EXPECT_EQ(h.invoke("x", "{s: '\\u{1F600}'.repeat(3 << 19), u1: 'a' + '\\u{1F600}'.repeat(3 << 19),"
                          " l: Array.from({length: 3 << 20}, (_, i) => i % 251), m: [1, 2]}"),
            (Json{{"ok", "x"}}));
  ASSERT_EQ(h.app_calls().size(), 1u);
  const Json payload = h.app_calls()[0].payload;
  EXPECT_TRUE(payload["s"] == run);
  EXPECT_TRUE(payload["u1"] == "a" + run);
  ASSERT_TRUE(payload["l"].is_binary());
  const auto& bytes = payload["l"].get_binary();
  ASSERT_EQ(bytes.size(), 3u << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i % 251) << i;
  EXPECT_EQ(payload["m"], Json::binary({1, 2}));
  h.clear_calls();

  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
}

// Each piece carries its call's number and its own: a piece out of place is
// refused and refuses its call alone, a call's first piece begins it afresh,
// a piece holds the chunks of one part or of parts that follow one another,
// and no answer repeats what was posted (the token among it).
TEST(Bridge, PiecesOfCallsAreKeptApart) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  const std::string token = engine::page_token(h);
  h.clear_calls();
  // post(head, ...chunks) posts from the shell's world with the token;
  // p(call, piece, part, ...chunks) a piece; end(call) a call's end; good is
  // the text of a whole call, and half the first half of one.
  const std::string helpers =
      "const post = (head, ...chunks) => window.webkit.messageHandlers.shellIpc.postMessage([" + Json(token).dump() +
      " + '\\n' + head, ...chunks]).then(JSON.parse);"
      "const p = (c, n, part, ...chunks) => post(`piece ${c} ${n} ${part}`, ...chunks);"
      "const end = (c) => post(`end ${c}`);"
      "const good = 'json t:\\n\"x\"\\n{\"a\":1}';"
      "const half = 'json t:\\n\"x\"\\n{\"a\":';"
      "const listed = 'json t:\\n\"x\"\\n{\"a\":1,\"l\":\"t:0\"}   ';";  // 32 characters; its list: the bytes of "ab"
  const Json ok = {{"ok", true}, {"value", "x"}};
  const Json taken = {{"ok", true}, {"value", nullptr}};
  auto refused = [](const std::string& why) { return Json{{"ok", false}, {"error", why}}; };
  const Json no_pieces = refused("malformed call: the end of a call whose pieces did not arrive");
  const Json not_in_pieces = refused("malformed call: a post of more than 1048576 characters");
  const Json with_list = {{"a", 1}, {"l", Json::binary({'a', 'b'})}};
  struct Case {
    const char* what;
    std::string posts;  // a script that returns the list of answers that count
    Json answers;
    int reaching = 0;  // calls that reach the application
    Json payload = {{"a", 1}};
  };
  const std::vector<Case> cases = {
      {"an end alone", "return [await end(5)];", {no_pieces}},
      {"an end without its number", "p(1, 0, 0, good); return [await post('end'), await end(1)];", {no_pieces, ok}, 1},
      {"a list before the text", "return [await p(1, 0, 1, 'YWI='), await end(1)];",
       {refused("malformed call: a piece of part 1 came out of order"),
        refused("malformed call: a piece of part 1 came out of order")}},
      {"a part skipped", "p(1, 0, 0, good); return [await p(1, 1, 2, 'YWI='), await end(1)];",
       {refused("malformed call: a piece of part 2 came out of order"),
        refused("malformed call: a piece of part 2 came out of order")}},
      {"a piece repeated", "p(1, 0, 0, half); p(1, 1, 0, '1}'); return [await p(1, 1, 0, '1}'), await end(1)];",
       {refused("malformed call: piece 1 of the call came out of order"),
        refused("malformed call: piece 1 of the call came out of order")}},
      {"a piece skipped", "p(1, 0, 0, half); return [await p(1, 2, 0, '1}'), await end(1)];",
       {refused("malformed call: piece 2 of the call came out of order"),
        refused("malformed call: piece 2 of the call came out of order")}},
      {"a piece that is no text", "return [await p(1, 0, 0, 7), await end(1)];",
       {refused("malformed call: a piece of the message is not a text"),
        refused("malformed call: a piece of the message is not a text")}},
      {"a piece without chunks", "return [await p(1, 0, 0), await end(1)];",
       {refused("malformed call: a piece without its text"), refused("malformed call: a piece without its text")}},
      {"a piece one character too long", "return [await p(1, 0, 0, 'x'.repeat((1 << 20) + 1)), await end(1)];",
       {not_in_pieces, not_in_pieces}},
      {"chunks one character too long together",
       "return [await p(1, 0, 0, good, 'x'.repeat((1 << 20) - good.length + 1)), await end(1)];",
       {not_in_pieces, not_in_pieces}},
      {"chunks at the limit together",
       "return [await p(1, 0, 0, listed, 'YWI=', 'QUFB'.repeat(((1 << 20) - 32 - 4) / 4)), await end(1)];",
       {taken, ok}, 1, with_list},
      {"a list in pieces of its own", "p(1, 0, 0, listed); p(1, 1, 1, 'YW'); p(1, 2, 1, 'I='); return [await end(1)];",
       {ok}, 1, with_list},
      {"a piece without its numbers", "return [await post('piece 1 0', good), await p(1, 0, 0, good), await end(1)];",
       {refused("malformed call: a piece without its call's numbers"), taken, ok}, 1},
      {"numbers with a sign or space", "return [await post('piece +1 0 0', good), await post('piece 1  0 0', good)];",
       {refused("malformed call: a piece without its call's numbers"),
        refused("malformed call: a piece without its call's numbers")}},
      {"a kind unknown", "return [await post('whole 1', good)];",
       {refused("malformed call: the kind of post on its first line is unknown")}},
      {"a call abandoned for a new one", "p(1, 0, 0, half); p(2, 0, 0, good); return [await end(2), await end(1)];",
       {ok, no_pieces}, 1},
      {"a stray piece amid a call",
       "p(1, 0, 0, half); const stray = p(7, 3, 0, '2}'); p(1, 1, 0, '1}'); return [await stray, await end(7), await end(1)];",
       {refused("malformed call: a piece of a call that was not begun"), no_pieces, ok}, 1},
  };
  for (const Case& c : cases) {
    const Json answers = h.eval(helpers + c.posts, shell::kBridgeWorld);
    EXPECT_EQ(answers, c.answers) << c.what;
    EXPECT_EQ(answers.dump().find(token), std::string::npos) << c.what;
    const auto calls = h.app_calls();
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(c.reaching)) << c.what;
    for (const auto& call : calls) EXPECT_EQ(call.payload, c.payload) << c.what;
    h.clear_calls();
  }
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
}

// Calls that a sender abandons after their first pieces are let go when the
// next call begins: they hold no memory and never refuse an honest call.
TEST(Bridge, AbandonedCallsDoNotHoldUpTheNext) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  const std::string token = Json(engine::page_token(h)).dump();
  h.eval("const piece = 'x'.repeat(1 << 20);"
         "for (let c = 0; c < 100; c++) for (let n = 0; n < 3; n++)"
         "  await window.webkit.messageHandlers.shellIpc.postMessage([" + token + " + `\\npiece ${1000 + c} ${n} 0`, piece]);",
         shell::kBridgeWorld);
  h.clear_calls();
  EXPECT_EQ(h.invoke("x", "{s: 'y'.repeat(3 << 20)}"), (Json{{"ok", "x"}}));
  ASSERT_EQ(h.app_calls().size(), 1u);
  EXPECT_TRUE(h.app_calls()[0].payload == (Json{{"s", std::string(3 << 20, 'y')}}));
}

