// Downloads a large file served on loopback through the download transfer
// and compares it with `curl -o` of the same address: throughput ratio and
// the growth of this process's peak memory.
//
//   download_bench [size in MiB, default 1024] [rounds, default 3]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "downloads/fetch.hpp"
#include "peak_memory.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Answers every request with a body of `size` zero bytes.
test_support::LoopbackServer bulk_server(std::uint64_t size) {
  return test_support::LoopbackServer([size](test_support::Connection& connection) {
    // Each connection answers one request: one that cannot be read, or a send that fails, just
    // ends the connection, so the client gets a short body rather than an error status.
    if (!connection.read_request()) return;
    // Content-Length carries the full size, so the client knows where the body ends; 1024 MiB
    // gives 1073741824 bytes.
    if (!connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(size) + "\r\nConnection: close\r\n\r\n")) {
      return;
    }
    // One 1 MiB buffer of zeros is built once and sent in slices, so the server's memory stays
    // flat whatever the size.
    static const std::string chunk(1 << 20, '\0');
    for (std::uint64_t left = size; left > 0;) {
      // The last slice is the remainder: 2.5 MiB goes out as 1 MiB, 1 MiB, then 0.5 MiB.
      const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      if (!connection.send(std::string_view(chunk).substr(0, part))) return;
      left -= part;
    }
  });
}

using ::bench::peak_rss_kib;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::uint64_t size = mib << 20;

  const test_support::TempDir temp;
  const fs::path& dir = temp.path();
  const auto server = bulk_server(size);
  const std::string url = server.url("/big.bin");
  const fs::path curl_out = dir / "curl.bin";

  double best_curl = 0, best_own = 0;
  long own_peak_growth = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const std::string command = "curl -s -o '" + curl_out.string() + "' '" + url + "'";
    // A curl round counts only if curl exits with 0 and the file has exactly `size` bytes.
    if (std::system(command.c_str()) != 0 || fs::file_size(curl_out) != size) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    // Throughput is bytes per second, and the best round is kept.
    best_curl = std::max(best_curl, static_cast<double>(size) / seconds_since(start));
    fs::remove(curl_out);

    // VmHWM never falls, so a later round shows growth only beyond the peak of earlier rounds.
    const long before = peak_rss_kib();
    start = std::chrono::steady_clock::now();
    auto saved = wisp::fetch_to_download_folder(url, dir, "big.bin");
    const double elapsed = seconds_since(start);
    const long after = peak_rss_kib();
    if (!saved || fs::file_size(*saved) != size) {
      // A file of the wrong size is reported as such; only a failed download carries an error
      // message.
      std::fprintf(stderr, "download failed: %s\n", saved ? "wrong size" : saved.error().message.c_str());
      return 1;
    }
    best_own = std::max(best_own, static_cast<double>(size) / elapsed);
    own_peak_growth = std::max(own_peak_growth, after - before);
    // Removing the file means the next round's save does not meet it in the folder.
    fs::remove(*saved);
  }

  std::printf("file: %llu MiB over loopback, best of %d rounds\n",
              static_cast<unsigned long long>(mib), rounds);
  std::printf("curl -o:        %8.1f MiB/s\n", best_curl / (1 << 20));
  std::printf("download body:  %8.1f MiB/s\n", best_own / (1 << 20));
  // Above 1.00 the own download beat curl.
  std::printf("throughput ratio (download body / curl): %.2fx\n", best_own / best_curl);
  std::printf("peak memory growth (VmHWM): %.1f MiB\n", own_peak_growth / 1024.0);
  return 0;
}
