// Files a page builds itself, saved through the real page scripts, bridge
// and command dispatcher. Apart from the other page-script tests: each file
// is a mebibyte that the page's download script turns into a list of
// numbers, which takes the page's process a while.

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/invoke.hpp"
#include "harness.hpp"
#include "tests/support/files.hpp"

namespace {

namespace fs = std::filesystem;
using engine::Harness;

// A page saves Blobs of every size from 2^20 - 200 to 2^20 + 200 bytes
// through a download link named report.pdf, eight links clicked at once, so
// that free names are also taken side by side: each file is saved whole in
// the Downloads folder.
TEST(BlobDownloads, BlobsAroundAMebibyteAreSavedWhole) {
  engine::PrivateHome home;
  engine::FixtureServer server;
  server.page("/", "<!doctype html><body></body>");
  Harness::Options o;
  o.init_scripts = Harness::main_window_scripts(Harness::window_config_json(shell::Json::object()));
  o.command_handler = wisp::dispatch_command;
  o.record_page_calls = false;  // a record would hold every file's bytes
  Harness h(std::move(o));
  h.load(server.url("/"));
  constexpr std::size_t kFirst = (1 << 20) - 200, kLast = (1 << 20) + 200, kAtOnce = 8;
  const fs::path downloads = home.path() / "Downloads";
  auto saved = [&] {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(downloads, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  };
  for (std::size_t first = kFirst; first <= kLast; first += kAtOnce) {
    const std::size_t last = std::min(first + kAtOnce - 1, kLast), before = saved();
    h.eval("for (let n = " + std::to_string(first) + "; n <= " + std::to_string(last) + "; n++) {"
           "  const bytes = new Uint8Array(n);"
           "  for (let i = 0; i < n; i++) bytes[i] = (i * 7 + n) & 255;"
           "  const a = document.createElement('a'); a.href = URL.createObjectURL(new Blob([bytes]));"
           "  a.download = 'report.pdf'; document.body.appendChild(a); a.click(); a.remove();"
           "}");
    ASSERT_TRUE(h.wait_for([&] { return saved() == before + (last - first + 1); })) << first << " to " << last;
  }
  std::size_t whole = 0;
  for (const auto& entry : fs::directory_iterator(downloads)) {
    const std::string bytes = test_support::read_file(entry.path());
    const std::size_t n = bytes.size();
    bool same = n >= kFirst && n <= kLast;
    for (std::size_t i = 0; same && i < n; ++i) same = static_cast<unsigned char>(bytes[i]) == ((i * 7 + n) & 255);
    EXPECT_TRUE(same) << entry.path() << ", " << n << " bytes";
    whole += same;
  }
  EXPECT_EQ(whole, kLast - kFirst + 1);
}

}  // namespace
