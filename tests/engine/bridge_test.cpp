// Page calls through the real bridge: which pages may call which commands,
// and what the granted window and link-opening commands do.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.hpp"

namespace fs = std::filesystem;
using engine::FixtureServer;
using engine::Harness;
using shell::Json;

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
    std::ofstream(data / "applications/test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\n"
        << "Exec=/bin/sh -c 'echo \"$1\" >> " << opened.string() << "' opener %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
    std::ofstream(config / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=test-opener.desktop\n"
        << "x-scheme-handler/http=test-opener.desktop\n";
  }
  std::string opened_text() const {
    std::ifstream in(opened);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

OpenerHome& private_home() {
  static OpenerHome home;
  return home;
}
const bool home_ready = (private_home(), true);

constexpr const char* kLocalPage = "<!doctype html><html><body><p>local</p></body></html>";

// Calls `cmd` through the page object; returns {"ok": value} or {"error": text}.

Json not_allowed(const std::string& cmd) { return Json{{"error", "Command " + cmd + " not allowed by ACL"}}; }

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
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/dist/cli.js", std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(h.eval("const r = await fetch('/cli.js'); return [r.status, await r.text()];"),
            (Json{200, expected.str()}));
  EXPECT_EQ(h.eval("try { await fetch('/missing.js'); return 'loaded'; } catch (e) { return 'failed'; }"), "failed");
}
