// Saves a large byte array through the real bridge of a real web view, the
// way the page's download script does it: `Array.from` of the bytes inside
// the arguments, `download_file_by_binary`, the real command dispatcher, a
// file in the Downloads folder. Prints per round the time from the page's
// `Array.from` to the settled answer, the longest gap of the main loop (and
// the processor time the main thread spent in it),
// and the growth of this (the main) process's peak memory.
//
//   with-display bridge_bytes_bench [size in MiB, default 16] [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <glib.h>

#include "app/invoke.hpp"
#include "harness.hpp"
#include "peak_memory.hpp"
#include "tests/support/stall_meter.hpp"

namespace fs = std::filesystem;

using ::bench::peak_rss_kib;

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 16;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  engine::PrivateHome home;
  engine::Harness h({.url = "shell://localhost/index.html",
                     .command_handler = wisp::dispatch_command,
                     .local_files = {{"/index.html", "<!doctype html><p>bench</p>"}}});
  const std::size_t size = static_cast<std::size_t>(mib) << 20;
  // The bytes are made once; every value occurs equally often.
  h.eval("window.benchBytes = new Uint8Array(" + std::to_string(size) +
         "); for (let i = 0; i < benchBytes.length; i++) benchBytes[i] = (i * 131 + (i >> 8)) & 255;");
  h.spin(300);

  const long base_kib = peak_rss_kib();
  test_support::StallMeter stall(1);
  std::printf("%ld MiB byte array through the bridge, %d rounds\n", mib, rounds);
  for (int round = 0; round < rounds; ++round) {
    stall.reset();
    const auto start = std::chrono::steady_clock::now();
    shell::Json answer = h.eval(R"(
      const invoke = window.__SHELL_INTERNALS__.invoke;
      const t0 = performance.now();
      const binary = Array.from(benchBytes);
      const t1 = performance.now();
      try {
        await invoke('download_file_by_binary', {params: {filename: 'bench.bin', binary}});
        return {ok: performance.now() - t0, list: t1 - t0};
      } catch (e) { return {error: String(e)}; })");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!answer.contains("ok")) {
      std::printf("round %d failed: %s\n", round + 1, answer.dump().c_str());
      return 1;
    }
    std::printf("round %d: %.2f s in the page (of which Array.from %.2f s; %.2f s wall), longest main-loop gap "
                "%.0f ms (busy %.0f ms), peak growth %ld MiB\n",
                round + 1, answer["ok"].get<double>() / 1000.0, answer["list"].get<double>() / 1000.0, wall,
                stall.longest_ms, stall.busiest_ms,
                (peak_rss_kib() - base_kib) / 1024);
  }

  // Every round's file is whole.
  std::size_t whole = 0;
  for (const auto& entry : fs::directory_iterator(home.path() / "Downloads")) {
    if (entry.is_regular_file() && entry.file_size() == size) ++whole;
  }
  std::printf("%zu of %d files saved whole\n", whole, rounds);
  return whole == static_cast<std::size_t>(rounds) ? 0 : 1;
}
