// The longest stall of the main loop, measured by a 5 ms timer, while the
// real bridge of a real web view takes calls that are costly to receive:
// many lists of bytes (through the page object, and posted straight to the
// channel with the page's key, past the page object's own check) and 64 MiB
// of bytes in one call (a typed array, the page's download script's
// `Array.from`, and 1024 lists of 64 KiB). Prints per case the answer, the
// time until it came and the longest stall.
//
//   with-display bridge_stall_bench [rounds, default 3] [cases whose name holds this text]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"
#include "stall_meter.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  std::string setup;  // run once before the rounds, outside the measure
  std::string call;   // an expression whose promise is measured
  bool reaches_app = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string only = argc > 2 ? argv[2] : "";
  int arrived = 0;
  engine::Harness h({.url = "shell://localhost/index.html",
                     .command_handler = [&arrived](shell::Invoke& call) {
                       call.resolver.resolve(nullptr);
                       ++arrived;
                       return true;
                     },
                     .local_files = {{"/index.html", "<!doctype html><p>bench</p>"}}});
  engine::ChannelTap tap;
  h.eval("await window.__SHELL_INTERNALS__.invoke('x');");
  const std::string key = shell::Json(tap.last_key()).dump();
  const std::string raw = "((n) => window.webkit.messageHandlers.shellIpc.postMessage("
                          "[" + key + " + '\\njson t:\\n\"x\"\\n[]'].concat(new Array(n).fill('\\x07'))))";
  // 64 MiB of random bytes, made in the engine's own code.
  const std::string mib = getenv("BENCH_MIB") ? getenv("BENCH_MIB") : "64";
  const std::string big = "window.big = new Uint8Array(" + mib + " << 20);"
                          "for (let at = 0; at < big.length; at += 65536) crypto.getRandomValues(big.subarray(at, at + 65536));";
  const std::vector<Case> cases = {
      {"100 000 byte lists, page object", "window.lists = new Array(100000).fill([7]);",
       "window.__SHELL_INTERNALS__.invoke('x', {l: lists})"},
      {"1 000 000 byte lists, page object", "window.lists = new Array(1000000).fill([7]);",
       "window.__SHELL_INTERNALS__.invoke('x', {l: lists})"},
      {"100 000 byte lists, posted with the key", "window.lists = null;", raw + "(100000)"},
      {"1 000 000 byte lists, posted with the key", "", raw + "(1000000)"},
      {"64 MiB typed array", big, "window.__SHELL_INTERNALS__.invoke('x', big)", true},
      {"64 MiB Array.from in the arguments", "window.bigList = Array.from(big);",
       "window.__SHELL_INTERNALS__.invoke('x', {params: {filename: 'f', binary: bigList}})", true},
      {"1024 lists of 64 KiB", "window.bigList = null; window.many = Array.from({length: 1024}, (_, k) => Array.from(big.subarray(k << 16, (k + 1) << 16)));",
       "window.__SHELL_INTERNALS__.invoke('x', {l: many})", true},
      {"64 Mi characters of text", "window.many = null; window.text = 'x'.repeat(64 << 20);",
       "window.__SHELL_INTERNALS__.invoke('x', {s: text})", true},
      {"250 Mi characters of text", "window.text = 'x'.repeat(250 << 20);",
       "window.__SHELL_INTERNALS__.invoke('x', {s: text})", true},
      {"120 Mi two-byte characters of text", "window.text = '\\u4e00'.repeat(120 << 20);",
       "window.__SHELL_INTERNALS__.invoke('x', {s: text})", true},
  };
  bench::StallMeter stall(5);
  for (const Case& c : cases) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    if (!c.setup.empty()) h.eval(c.setup);
    h.spin(200);
    double worst = 0, slowest = 0;
    std::string answer;
    for (int round = 0; round < rounds; ++round) {
      const int before = arrived;
      stall.reset();
      const auto start = Clock::now();
      h.eval("window.result = null; setTimeout(() => " + c.call +
             ".then((v) => { result = {ok: v}; }, (e) => { result = {error: String(e)}; }), 0);");
      // The page may be busy for long making a large call: it is asked
      // only once the call has reached the application, or now and then.
      shell::Json result;
      while (result.is_null()) {
        h.wait_for([&] { return arrived > before; }, c.reaches_app ? 600000 : 500);
        result = h.eval("return window.result;");
      }
      slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      worst = std::max(worst, stall.longest_ms);
      answer = result.dump();
      h.spin(100);
    }
    if (answer.size() > 90) answer = answer.substr(0, 90) + "...";
    std::fflush(stdout);
    std::printf("%-42s longest stall %6.0f ms, answered in %6.0f ms: %s\n", c.name, worst, slowest, answer.c_str());
    std::fflush(stdout);
  }
  return 0;
}
