// Page calls through the real bridge: which pages may call which commands,
// what the granted window and link-opening commands do, and that the key
// stays the shell's own.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"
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

// Calls `cmd` through the page object; returns {"ok": value} or {"error": text}.

Json not_allowed(const std::string& cmd) { return Json{{"error", "Command " + cmd + " not allowed by ACL"}}; }

const Json kForeign = {{"ok", false}, {"error", "refused: the call did not come through the page's own bridge"}};

// Posts a message of `text` straight to the call channel from the top frame; the parsed answer.
Json post_raw(Harness& h, const std::string& text) {
  Json answer = h.eval("return await window.webkit.messageHandlers.shellIpc.postMessage([" + Json(text).dump() + "]);");
  return answer.is_string() ? Json::parse(answer.get<std::string>()) : answer;
}

// Posts the text `head` and the lists of bytes (script expressions) straight
// to the call channel from the top frame; the parsed answer.
Json post_parts(Harness& h, const std::string& head, const std::string& lists) {
  Json answer = h.eval("return await window.webkit.messageHandlers.shellIpc.postMessage([" + Json(head).dump() +
                       "].concat(" + lists + "));");
  return answer.is_string() ? Json::parse(answer.get<std::string>()) : answer;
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

TEST(Bridge, AFrameOfAnotherOriginCannotGetACallAdmitted) {
  FixtureServer server;
  // The frame posts straight to the channel, guessing at the message form,
  // and tries to reach the parent's page object.
  server.page("/frame.html", R"(<!doctype html><script>
    (async () => {
      const report = {};
      report.pageObject = typeof window.__SHELL__;
      try { report.parent = typeof window.parent.__SHELL__.invoke; } catch (e) { report.parent = "blocked"; }
      try {
        const channel = window.webkit.messageHandlers.shellIpc;
        report.answer = await channel.postMessage(JSON.stringify(
            {key: "", cmd: "plugin:window|is_fullscreen", kind: "json", payload: {}}));
      } catch (e) { report.answer = String(e && e.message || e); }
      parent.postMessage(report, "*");
    })();
  </script>)");
  std::string page = "<!doctype html><body><script>window.frameReport = new Promise((ok) => "
                     "addEventListener('message', (e) => ok(e.data)));</script>"
                     "<iframe src='" + server.url("/frame.html") + "'></iframe></body>";
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", page}}});
  Json report = h.eval("return await window.frameReport;");
  EXPECT_EQ(report["pageObject"], "undefined");
  EXPECT_EQ(report["parent"], "blocked");
  // Whatever the frame posts is refused: it cannot know the page's key.
  ASSERT_TRUE(report.contains("answer")) << report.dump();
  EXPECT_EQ(Json::parse(report["answer"].get<std::string>()),
            (Json{{"ok", false}, {"error", "refused: the call did not come through the page's own bridge"}}));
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

TEST(Bridge, PageHooksNeverSeeTheKey) {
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
  const std::string key = tap.last_key();
  ASSERT_EQ(key.size(), 32u);
  ASSERT_FALSE(result[1].empty());  // the hook did run
  for (const auto& s : result[1]) EXPECT_EQ(s.get<std::string>().find(key), std::string::npos) << s;
}

// Hooks a page puts on what promises, arrays and objects use run only the
// page's own code: a second long call made from them while a first goes out
// waits its turn, both arrive whole one after the other, and nothing the
// hooks see holds the key.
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
  const std::string key = tap.last_key();
  ASSERT_EQ(key.size(), 32u);
  ASSERT_NE(result["seen"], "");  // the hooks did run
  EXPECT_EQ(result.dump().find(key), std::string::npos);
}

TEST(Bridge, AKeyFromOnePageIsRefusedOnTheNext) {
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", kLocalPage}}});
  ChannelTap tap;
  EXPECT_EQ(h.invoke("plugin:window|theme"), (Json{{"ok", "light"}}));
  const std::string first = tap.last_key();
  const std::string message = "\njson\n\"plugin:window|theme\"\n{}";
  EXPECT_EQ(post_raw(h, first + message), (Json{{"ok", true}, {"value", "light"}}));

  h.reload();
  EXPECT_EQ(h.invoke("plugin:window|theme"), (Json{{"ok", "light"}}));
  const std::string second = tap.last_key();
  EXPECT_NE(second, first);
  EXPECT_EQ(post_raw(h, first + message), kForeign);
  EXPECT_EQ(post_raw(h, second + message), (Json{{"ok", true}, {"value", "light"}}));

  h.load("shell://localhost/index.html?next");
  EXPECT_EQ(post_raw(h, second + message), kForeign);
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

// Moving a 48 MiB message from the web process into the main loop costs the
// engine itself a few hundred milliseconds here, whoever sent it. The frame
// floods twice: with text of the same make that is no JSON from its second
// character, which no receiver can mistake for a call, and with valid JSON,
// which a receiver reading before checking the key would be busy with for
// seconds. The second flood may hold up a concurrent call of the page by no
// more than 500 ms beyond the first, comparing the quickest rounds of each
// (rounds go on, up to eight, while other work on the machine blurs them).
TEST(Bridge, AFrameFloodingTheChannelDoesNotHoldUpThePage) {
  FixtureServer server;
  server.page("/flood.html", R"(<!doctype html><script>
    const texts = {plain: "[" + "x,".repeat(24 << 20) + "x]", json: "[" + "0,".repeat(24 << 20) + "0]"};
    addEventListener("message", (e) => {
      const channel = window.webkit.messageHandlers.shellIpc;
      const answers = [];
      for (let i = 0; i < 2; i++) answers.push(channel.postMessage([texts[e.data]]));
      parent.postMessage("flooding", "*");
      Promise.all(answers).then((a) => parent.postMessage({answers: a}, "*"));
    });
    parent.postMessage("ready", "*");
  </script>)");
  std::string page = "<!doctype html><body><script>"
                     "window.floodEvents = []; window.frameReady = new Promise((ok) => addEventListener('message', "
                     "(e) => { floodEvents.push(e.data); if (e.data === 'ready') ok(); }));"
                     "</script><iframe src='" + server.url("/flood.html") + "'></iframe></body>";
  Harness h({.url = "shell://localhost/index.html", .local_files = {{"/index.html", page}}});
  ASSERT_EQ(h.eval("await window.frameReady; return true;"), true);
  auto delay_under_flood = [&](const std::string& kind) {
    Json result = h.eval(R"(
      const done = floodEvents.filter((d) => d.answers).length;
      const flooding = new Promise((ok) => addEventListener("message", (e) => { if (e.data === "flooding") ok(); }));
      document.querySelector("iframe").contentWindow.postMessage()" + Json(kind).dump() + R"(, "*");
      await flooding;
      const t0 = performance.now();
      const theme = await window.__SHELL__.invoke("plugin:window|theme");
      const delay = performance.now() - t0;
      while (floodEvents.filter((d) => d.answers).length === done) await new Promise((ok) => setTimeout(ok, 20));
      return [theme, delay, floodEvents.filter((d) => d.answers).pop().answers];)");
    EXPECT_EQ(result[0], "light") << kind;
    for (const auto& answer : result[2]) EXPECT_EQ(Json::parse(answer.get<std::string>()), kForeign) << kind;
    return result[1].get<double>();
  };
  double plain = 1e9, json = 1e9;
  for (int round = 0; round < 8 && !(json < plain + 500.0); ++round) {
    // Each kind goes first in every other round: the engine's own clean-up
    // after one flood falls on the other kind as often.
    if (round % 2 == 0) plain = std::min(plain, delay_under_flood("plain"));
    json = std::min(json, delay_under_flood("json"));
    if (round % 2 == 1) plain = std::min(plain, delay_under_flood("plain"));
  }
  EXPECT_LT(json, plain + 500.0) << "plain text flood: " << plain << " ms";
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

// A page shown again by going back gets a key of its own load, like any other.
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
  ChannelTap tap;
  EXPECT_EQ(h.invoke("x", "{l: new Array(1024).fill([7])}"), (Json{{"ok", "x"}}));
  auto calls = h.app_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].payload["l"], Json(std::vector<Json>(1024, Json::binary({7}))));
  const std::string key = tap.last_key();
  for (const char* n : {"1025", "100000", "1000000"}) {
    EXPECT_EQ(h.invoke("x", std::string("{l: new Array(") + n + ").fill([7])}"), (Json{{"error", kTooManyLists}})) << n;
    EXPECT_EQ(post_parts(h, key + "\njson t:\n\"x\"\n[]", std::string("new Array(") + n + ").fill('\\x07')"),
              (Json{{"ok", false}, {"error", kTooManyLists}})) << n;
  }
  EXPECT_EQ(h.app_calls().size(), 1u);
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
}

// A list of bytes holds one character U+0000 to U+00FF a byte. Posted with
// the page's key past the page object, any other character (a lone
// surrogate, which the engine does not copy out, or one above U+00FF) makes
// the call malformed, wherever it stands in the list; never is a shorter
// list taken.
TEST(Bridge, AByteListIsTakenWholeOrRefused) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  ChannelTap tap;
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
  h.clear_calls();
  const std::string key = tap.last_key();
  const char* lists[] = {
      "'ab\\ud800cd'", "'ab\\udc00'", "'\\ud800'", "'ab\\udbff'", "'\\udc00\\ud800'",
      "'x'.repeat(200000) + '\\ud800' + 'y'.repeat(100)", "'x'.repeat(65535) + '\\ud800y'",
      "'\\u0100'", "'ab\\u20ac'", "'a\\ud83d\\ude00'", "'x'.repeat(300000) + '\\uffff'",
  };
  for (const char* list : lists) {
    for (const std::string kind : {"bytes\n\"x\"\n", "json t:\n\"x\"\n{\"b\":\"t:0\"}"}) {
      Json answer = post_parts(h, key + "\n" + kind, std::string("[") + list + "]");
      ASSERT_EQ(answer["ok"], false) << list << " " << answer;
      EXPECT_EQ(answer["error"].get<std::string>().rfind("malformed call: ", 0), 0u) << list << " " << answer;
    }
  }
  // A message text the engine cannot copy out whole is malformed too.
  Json answer = h.eval("return await window.webkit.messageHandlers.shellIpc.postMessage([" + Json(key).dump() +
                       " + '\\njson\\n\"x\"\\n{}\\ud800']);");
  answer = Json::parse(answer.get<std::string>());
  EXPECT_EQ(answer, (Json{{"ok", false}, {"error", "malformed call: the message text holds a lone surrogate"}}));
  EXPECT_TRUE(h.app_calls().empty());
  // Whole lists are taken.
  EXPECT_EQ(post_parts(h, key + "\njson t:\n\"x\"\n{\"b\":\"t:0\"}", "['ab\\xffcd']"), (Json{{"ok", true}, {"value", "x"}}));
  ASSERT_EQ(h.app_calls().size(), 1u);
  EXPECT_EQ(h.app_calls()[0].payload, (Json{{"b", Json::binary({'a', 'b', 0xff, 'c', 'd'})}}));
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

// Each piece carries its call's number and its own: a piece out of place
// refuses its call alone, a call's first piece begins it afresh, and no
// answer repeats what was posted (the key among it).
TEST(Bridge, PiecesOfCallsAreKeptApart) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  ChannelTap tap;
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
  const std::string key = tap.last_key();
  h.clear_calls();
  // post(head, part) posts straight to the channel with the key; p(call,
  // piece, part, text) a piece; end(call) a call's end, whose parsed answer
  // it gives; good is the text of a whole call.
  const std::string helpers =
      "const post = (head, ...parts) => window.webkit.messageHandlers.shellIpc.postMessage([" + Json(key).dump() +
      " + '\\n' + head, ...parts]).then(JSON.parse);"
      "const p = (c, n, part, text) => post(`piece ${c} ${n} ${part}`, text);"
      "const end = (c) => post(`end ${c}`);"
      "const good = 'json t:\\n\"x\"\\n{\"a\":1}';"
      "const half = 'json t:\\n\"x\"\\n{\"a\":';";
  const Json ok = {{"ok", true}, {"value", "x"}};
  auto refused = [](const std::string& why) { return Json{{"ok", false}, {"error", why}}; };
  const Json no_pieces = refused("malformed call: the end of a call whose pieces did not arrive");
  struct Case {
    const char* what;
    std::string posts;  // a script that returns the list of answers that count
    Json answers;
    int reaching = 0;  // calls that reach the application
  };
  const std::vector<Case> cases = {
      {"an end alone", "return [await end(5)];", {no_pieces}},
      {"an end without its number", "p(1, 0, 0, good); return [await post('end'), await end(1)];", {no_pieces, ok}, 1},
      {"a list before the text", "p(1, 0, 1, 'ab'); return [await end(1)];",
       {refused("malformed call: a piece of part 1 came out of order")}},
      {"a part skipped", "p(1, 0, 0, good); p(1, 1, 2, 'ab'); return [await end(1)];",
       {refused("malformed call: a piece of part 2 came out of order")}},
      {"a piece repeated", "p(1, 0, 0, half); p(1, 1, 0, '1}'); p(1, 1, 0, '1}'); return [await end(1)];",
       {refused("malformed call: piece 1 of the call came out of order")}},
      {"a piece skipped", "p(1, 0, 0, half); p(1, 2, 0, '1}'); return [await end(1)];",
       {refused("malformed call: piece 2 of the call came out of order")}},
      {"a piece that is no text", "post('piece 1 0 0', 7); return [await end(1)];",
       {refused("malformed call: a piece of the message is not a text")}},
      {"a piece too long", "p(1, 0, 0, 'x'.repeat((1 << 20) + 1)); return [await end(1)];",
       {refused("refused: the call's message is longer than 272 MiB")}},
      {"a piece without its numbers", "return [await post('piece 1 0', good), await p(1, 0, 0, good), await end(1)];",
       {refused("malformed call: a piece without its call's numbers"), {{"ok", true}, {"value", nullptr}}, ok}, 1},
      {"a call abandoned for a new one", "p(1, 0, 0, half); p(2, 0, 0, good); return [await end(2), await end(1)];",
       {ok, no_pieces}, 1},
      {"a stray piece amid a call",
       "p(1, 0, 0, half); p(7, 3, 0, '2}'); p(1, 1, 0, '1}'); return [await end(7), await end(1)];", {no_pieces, ok}, 1},
      {"a call posted whole past a piece's size", "return [await post(good, 'x'.repeat(1 << 20))];",
       {refused("malformed call: a post of more than 1048576 characters")}},
      {"a call whole amid the pieces of another",
       "p(1, 0, 0, half); const whole = post(good); p(1, 1, 0, '1}'); return [await whole, await end(1)];", {ok, ok}, 2},
  };
  for (const Case& c : cases) {
    const Json answers = h.eval(helpers + c.posts);
    EXPECT_EQ(answers, c.answers) << c.what;
    EXPECT_EQ(answers.dump().find(key), std::string::npos) << c.what;
    const auto calls = h.app_calls();
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(c.reaching)) << c.what;
    for (const auto& call : calls) EXPECT_EQ(call.payload, (Json{{"a", 1}})) << c.what;
    h.clear_calls();
  }
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
}

// Calls that a page abandons after their first pieces are let go when the
// next call begins: they hold no memory and never refuse an honest call.
TEST(Bridge, AbandonedCallsDoNotHoldUpTheNext) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  ChannelTap tap;
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
  const std::string key = Json(tap.last_key()).dump();
  h.eval("const piece = 'x'.repeat(1 << 20);"
         "for (let c = 0; c < 100; c++) for (let n = 0; n < 3; n++)"
         "  await window.webkit.messageHandlers.shellIpc.postMessage([" + key + " + `\\npiece ${1000 + c} ${n} 0`, piece]);");
  h.clear_calls();
  EXPECT_EQ(h.invoke("x", "{s: 'y'.repeat(3 << 20)}"), (Json{{"ok", "x"}}));
  ASSERT_EQ(h.app_calls().size(), 1u);
  EXPECT_TRUE(h.app_calls()[0].payload == (Json{{"s", std::string(3 << 20, 'y')}}));
}
