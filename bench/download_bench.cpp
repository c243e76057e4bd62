// Downloads a large file served on loopback through the download transfer
// and compares it with `curl -o` of the same address: throughput ratio and
// the growth of this process's peak memory.
//
//   download_bench [size in MiB, default 1024] [rounds, default 3]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peak_memory.hpp"
#include "downloads/fetch.hpp"
#include "loopback.hpp"

namespace fs = std::filesystem;

namespace {

// Serves GET requests with a body of `size` zero bytes; one thread per connection.
class BulkServer {
 public:
  explicit BulkServer(std::uint64_t size) : size_(size) {
    const auto listener = test_support::bind_loopback(8);
    listener_ = listener.fd;
    port_ = listener.port;
    std::thread([this] { accept_loop(); }).detach();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::thread([this, fd] { serve(fd); }).detach();
    }
  }
  void serve(int fd) {
    test_support::read_request_head(fd);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Length: " + std::to_string(size_) +
                             "\r\nConnection: close\r\n\r\n";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    static const std::vector<char> chunk(1 << 20, 0);
    std::uint64_t left = size_;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
      const ssize_t n = ::send(fd, chunk.data(), want, MSG_NOSIGNAL);
      if (n <= 0) break;
      left -= static_cast<std::uint64_t>(n);
    }
    ::close(fd);
  }

  std::uint64_t size_;
  int listener_ = -1;
  int port_ = 0;
};

using ::bench::peak_rss_kib;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::uint64_t size = mib << 20;

  std::string pattern = (fs::temp_directory_path() / "download-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  BulkServer server(size);
  const std::string url = server.url();
  const fs::path curl_out = dir / "curl.bin";

  double best_curl = 0, best_own = 0;
  long own_peak_growth = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const std::string command = "curl -s -o '" + curl_out.string() + "' '" + url + "'";
    if (std::system(command.c_str()) != 0 || fs::file_size(curl_out) != size) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    best_curl = std::max(best_curl, static_cast<double>(size) / seconds_since(start));
    fs::remove(curl_out);

    const long before = peak_rss_kib();
    start = std::chrono::steady_clock::now();
    auto saved = wisp::fetch_to_download_folder(url, dir, "big.bin");
    const double elapsed = seconds_since(start);
    const long after = peak_rss_kib();
    if (!saved || fs::file_size(*saved) != size) {
      std::fprintf(stderr, "download failed: %s\n", saved ? "wrong size" : saved.error().message.c_str());
      return 1;
    }
    best_own = std::max(best_own, static_cast<double>(size) / elapsed);
    own_peak_growth = std::max(own_peak_growth, after - before);
    fs::remove(*saved);
  }
  fs::remove_all(dir);

  std::printf("file: %llu MiB over loopback, best of %d rounds\n",
              static_cast<unsigned long long>(mib), rounds);
  std::printf("curl -o:        %8.1f MiB/s\n", best_curl / (1 << 20));
  std::printf("download body:  %8.1f MiB/s\n", best_own / (1 << 20));
  std::printf("throughput ratio (download body / curl): %.2fx\n", best_own / best_curl);
  std::printf("peak memory growth (VmHWM): %.1f MiB\n", own_peak_growth / 1024.0);
  return 0;
}
