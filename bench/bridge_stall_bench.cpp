// How long the main loop is held up while the real bridge of a real web
// view takes calls that are costly to receive, made through the page object
// as any page can: large byte arrays (a typed array, the page's download
// script's `Array.from`, 1024 lists of 64 KiB), long texts, many lists, and
// 600 calls of 1 Mi two-byte characters at once. Prints per case the
// answer, the time until it came, the longest gap of a 5 ms timer on the
// main loop, and the most processor time the main thread spent in one gap.
// Each case sets up what it needs.
//
//   with-display bridge_stall_bench [rounds, default 3] [cases whose name holds this text]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>

#include "harness.hpp"
#include "tests/support/stall_meter.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  std::string setup;  // run once before the rounds, outside the measure
  std::string call;   // an expression whose promise is measured
  int calls = 0;      // calls that reach the application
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
  const std::string invoke = "window.__SHELL_INTERNALS__.invoke";
  // Random bytes, made in the engine's own code.
  const std::string random = "((n) => { const b = new Uint8Array(n);"
                             "for (let at = 0; at < n; at += 65536) crypto.getRandomValues(b.subarray(at, at + 65536));"
                             "return b; })";
  const std::string big = "window.big = " + random + "(64 << 20);";
  const std::vector<Case> cases = {
      {"16 MiB typed array", big, invoke + "('x', big.subarray(0, 16 << 20))", 1},
      {"64 MiB typed array", big, invoke + "('x', big)", 1},
      {"64 MiB Array.from in the arguments", big + "window.bigList = Array.from(big);",
       invoke + "('x', {params: {filename: 'f', binary: bigList}})", 1},
      {"1024 lists of 64 KiB",
       big + "window.bigList = null; window.many = Array.from({length: 1024}, (_, k) => Array.from(big.subarray(k << 16, (k + 1) << 16)));",
       invoke + "('x', {l: many})", 1},
      {"100 000 byte lists", "window.many = null; window.lists = new Array(100000).fill([7]);",
       invoke + "('x', {l: lists})", 0},
      {"64 Mi characters of text", "window.lists = null; window.text = 'x'.repeat(64 << 20);",
       invoke + "('x', {s: text})", 1},
      {"250 Mi characters of text", "window.text = 'x'.repeat(250 << 20);", invoke + "('x', {s: text})", 1},
      {"120 Mi two-byte characters of text", "window.text = '\\u4e00'.repeat(120 << 20);",
       invoke + "('x', {s: text})", 1},
      {"600 calls of 1 Mi two-byte characters", "window.text = '\\u4e00'.repeat((1 << 20) - 64);",
       "Promise.all(Array.from({length: 600}, () => " + invoke + "('x', {s: text})))", 600},
  };
  test_support::StallMeter stall(5);
  for (const Case& c : cases) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    if (!c.setup.empty()) h.eval(c.setup);
    h.spin(200);
    double worst = 0, busiest = 0;
    std::string answer, times;
    for (int round = 0; round < rounds; ++round) {
      const int before = arrived;
      stall.reset();
      const auto start = Clock::now();
      h.eval("window.result = null; setTimeout(() => " + c.call +
             ".then((v) => { result = {ok: v === null || v.length}; }, (e) => { result = {error: String(e)}; }), 0);");
      // The page may be busy for long making a large call: it is asked
      // only once the calls have reached the application, or now and then.
      shell::Json result;
      while (result.is_null()) {
        h.wait_for([&] { return arrived >= before + std::max(c.calls, 1); }, c.calls ? 600000 : 500);
        result = h.eval("return window.result;");
      }
      times += (times.empty() ? "" : " ") + std::to_string(static_cast<long>(
                                                    std::chrono::duration<double, std::milli>(Clock::now() - start).count()));
      worst = std::max(worst, stall.longest_ms);
      busiest = std::max(busiest, stall.busiest_ms);
      answer = result.dump();
      h.spin(100);
    }
    if (answer.size() > 70) answer = answer.substr(0, 70) + "...";
    std::printf("%-40s longest gap %5.0f ms (busy %5.0f ms), answered in %s ms: %s\n", c.name, worst, busiest,
                times.c_str(), answer.c_str());
    std::fflush(stdout);
  }
  return 0;
}
