// What a page and its frames send, however large, through the real bridge:
// frames find no channel, and the page's own calls go out in paced pieces.
// Apart from the other bridge tests: each case sends hundreds of mebibytes.

#include <algorithm>
#include <cstdio>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"
#include "tests/support/stall_meter.hpp"

using engine::FixtureServer;
using engine::Harness;
using shell::Json;

// Nothing a page or its frames send reaches the native side but through the
// page object: frames of another origin and of the page's own find no
// channel, a frame of the page's own calls through the page object, and the
// sender posts each call in paced pieces however large it is. For each case
// the longest gap between two ticks of a 5 ms timer on the main loop is
// printed, with the processor time the main thread spent in it; how long the
// main loop is held up is a figure of the stall benchmark, not a test.
TEST(Bridge, NothingAPageOrItsFramesSendGoesPastThePageObject) {
  const std::string make = R"(
    const make = {
      "a 16 MiB string": () => "x".repeat(16 << 20),
      "a 64 MiB string": () => "x".repeat(64 << 20),
      "a 256 MiB string": () => "x".repeat(256 << 20),
      "a sparse array of length 10^7": () => { const a = []; a.length = 1e7; return a; },
      "10^6 strings": () => Array.from({length: 1e6}, (_, i) => "s" + i),
    };)";
  // Sends the value asked for every way a frame can, and tells the parent.
  const std::string frame = "<!doctype html><script>" + make + R"(
    addEventListener("message", async (e) => {
      if (e.source !== parent) return;
      let value = make[e.data]();
      const report = {channel: "none", invoke: "blocked"};
      try { window.webkit.messageHandlers.shellIpc.postMessage(value); report.channel = "posted"; } catch (err) {}
      try {
        const invoke = parent.__SHELL__.invoke;
        try { report.invoke = await invoke("flood", value); } catch (err) { report.invoke = String(err).slice(0, 100); }
      } catch (err) {}
      value = null;
      parent.postMessage(report, "*");
    });
    parent.postMessage("ready", "*");
  </script>)";
  FixtureServer server;
  server.page("/frame.html", frame);
  // The title counts the frames' reports.
  const std::string page = "<!doctype html><body><script>window.reports = []; addEventListener('message', "
                           "(e) => { reports.push(e.data); document.title = String(reports.length); });</script>"
                           "<iframe src='" + server.url("/frame.html") + "'></iframe>"
                           "<iframe src='/frame.html'></iframe></body>";
  int floods = 0;
  Harness h({.url = "shell://localhost/index.html",
             .command_handler = [&floods](shell::Invoke& call) {
               floods += call.message.cmd == "flood";
               call.resolver.resolve("taken");
               return true;
             },
             .local_files = {{"/index.html", page}, {"/frame.html", frame}}});
  ASSERT_TRUE(h.wait_for([&] { return h.eval("return reports.length;") == 2; }));
  test_support::StallMeter stall(5);
  auto title = [&] { return std::string(webkit_web_view_get_title(h.window().webview()) ?: ""); };
  // Runs `script` and waits up to ten minutes for the title to say `done`.
  auto worst_gap = [&](const std::string& what, const std::string& script, const std::string& done) {
    h.spin(50);
    stall.reset();
    h.eval("document.title = ''; setTimeout(async () => { document.title = String(await (async () => {" + script +
           "})()); }, 0);");
    EXPECT_TRUE(h.wait_for([&] { return title() == done; }, 600000)) << what << ": " << title();
    std::printf("%-60s longest main-loop gap %5.0f ms (busy %5.0f ms)\n", what.c_str(), stall.longest_ms,
                stall.busiest_ms);
    std::fflush(stdout);
  };
  const char* values[] = {"a 16 MiB string", "a 64 MiB string", "a 256 MiB string",
                          "a sparse array of length 10^7", "10^6 strings"};
  for (const char* value : values) {
    const int before = floods;
    worst_gap(std::string("frames send ") + value, R"(
      reports.length = 0;
      for (const f of document.querySelectorAll("iframe")) f.contentWindow.postMessage()" + Json(value).dump() + R"(, "*");
      return "sent";)", "2");
    const Json reports = h.eval("return reports;");
    ASSERT_EQ(reports.size(), 2u) << value;
    // Neither frame finds the channel; the page's own frame calls through the
    // page object, the other cannot.
    EXPECT_EQ(reports[0]["channel"], "none") << value;
    EXPECT_EQ(reports[1]["channel"], "none") << value;
    const Json invoked = {reports[0]["invoke"], reports[1]["invoke"]};
    EXPECT_TRUE(invoked == (Json{"blocked", "taken"}) || invoked == (Json{"taken", "blocked"})) << value << ": " << reports;
    EXPECT_EQ(floods, before + 1) << value << ": " << reports;
  }
  // Sixty calls made at once; the stall benchmark makes six hundred.
  worst_gap("the page makes 60 calls of 1 Mi two-byte characters", R"(
    const text = "\u4e00".repeat((1 << 20) - 64);
    const calls = [];
    for (let i = 0; i < 60; i++) calls.push(window.__SHELL__.invoke("flood", {s: text}));
    const answers = await Promise.all(calls);
    return "taken " + answers.filter((a) => a === "taken").length;)", "taken 60");
}
