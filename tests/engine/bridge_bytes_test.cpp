// Byte arrays saved through the real bridge and the real command dispatcher
// while the JavaScript engine collects garbage all the time: its collector
// suspends the main thread with signals, and no byte may be read differently
// for that.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/invoke.hpp"
#include "harness.hpp"
#include "tests/support/files.hpp"

using engine::Harness;
using test_support::read_file;
using shell::Json;

namespace {

// Set before the engine starts, in this process and the web process it spawns.
const bool collect_continuously = (setenv("JSC_collectContinuously", "true", 1), true);

// A local page whose application commands go to the program's own dispatcher.
Harness::Options dispatched_page() {
  return {.url = "shell://localhost/index.html",
          .command_handler = wisp::dispatch_command,
          .local_files = {{"/index.html", "<!doctype html><p>bytes</p>"}}};
}

TEST(BridgeBytes, EveryByteValueIsAcceptedUnderConstantCollection) {
  ASSERT_TRUE(collect_continuously);
  engine::PrivateHome home;
  Harness h(dispatched_page());
  constexpr int kRounds = 40;
  h.eval(R"(
    window.results = [];
    const bytes = new Uint8Array(65536);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;
    (async () => {
      for (let i = 0; i < 40; i++) {
        try {
          results.push(await window.__SHELL__.invoke("download_file_by_binary",
              {params: {filename: "b" + i + ".bin", binary: Array.from(bytes)}}));
        } catch (e) { results.push(String(e)); }
      }
    })();)");
  ASSERT_TRUE(h.wait_for([&] { return h.eval("return results.length;") == kRounds; }, 240000));
  EXPECT_EQ(h.eval("return results;"), Json(std::vector<Json>(kRounds, nullptr)));

  std::string expected(65536, '\0');
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>((i * 7 + (i >> 8)) & 255);
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_TRUE(read_file(home.path() / "Downloads" / ("b" + std::to_string(i) + ".bin")) == expected) << i;
  }
}

// The parameter reasons through the real bridge and dispatcher: a list of
// bytes is carried compactly, anything else keeps its JSON form and reason.
TEST(BridgeBytes, ReasonsStayTheSame) {
  engine::PrivateHome home;
  Harness h(dispatched_page());
  const std::string prefix = "invalid args `params` for command `download_file_by_binary`: ";
  const std::pair<const char*, std::string> refused[] = {
      {"{params: {filename: 'f', binary: [0, 255, 256]}}", "invalid value: integer `256`, expected u8"},
      {"{params: {filename: 'f', binary: [-1]}}", "invalid value: integer `-1`, expected u8"},
      {"{params: {filename: 'f', binary: [0, 1.5]}}", "invalid type: floating point `1.5`, expected u8"},
      {"{params: {filename: 'f', binary: ['a']}}", "invalid type: string \"a\", expected u8"},
      {"{params: {filename: 'f', binary: 7}}", "invalid type: integer `7`, expected a sequence"},
      {"{params: {filename: 'f', binary: new Uint8Array([1])}}", "invalid type: map, expected a sequence"},
      {"{params: {filename: [102], binary: [1]}}", "invalid type: sequence, expected a string"},
      {"{params: ['f']}", "invalid length 1, expected struct BinaryDownloadParams with 2 elements"},
      {"{params: ['f', [1], 2]}", "invalid length 3, expected fewer elements in array"},
      {"{params: [1, 2]}", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [args, reason] : refused) {
    EXPECT_EQ(h.invoke("download_file_by_binary", args), (Json{{"error", prefix + reason}})) << args;
  }
  EXPECT_EQ(h.invoke("download_file_by_binary", "new Uint8Array([1])"),
            (Json{{"error", prefix + "command download_file_by_binary expected a value for key params but the IPC "
                                     "call used a bytes payload"}}));

  EXPECT_EQ(h.invoke("download_file_by_binary", "{params: ['g.bin', [0, 1, 255]]}"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(h.invoke("download_file_by_binary", "{params: {filename: 'e.bin', binary: []}}"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(read_file(home.path() / "Downloads" / "g.bin"), std::string("\0\x01\xff", 3));
  EXPECT_EQ(std::filesystem::file_size(home.path() / "Downloads" / "e.bin"), 0u);
}

// Answers a plugin call with the arguments it got.
class Echo : public shell::Plugin {
 public:
  std::string name() const override { return "echo"; }
  bool on_command(shell::App&, std::string_view, shell::Invoke& call) override {
    call.resolver.resolve(std::get<Json>(call.message.payload));
    return true;
  }
};

// The bridge sends every non-empty array of integers 0 to 255 in the
// arguments of an application command as a list of bytes, which arrives as
// one binary value; a plugin gets its arguments as plain JSON.
TEST(BridgeBytes, ByteListsAreBinaryForApplicationCommandsOnly) {
  Harness::Options options;
  options.url = "shell://localhost/index.html";
  options.resolve_with = {{"download_file_by_binary", nullptr}};
  options.local_files = {{"/index.html", "<!doctype html><p>bytes</p>"}};
  options.plugins.push_back(std::make_unique<Echo>());
  options.grants = {"plugin:echo|echo"};
  Harness h(std::move(options));
  const std::string args = R"({"a":[0,1,255],"b":[0,256],"c":[],"d":[[7],{"e":[9]}],"f":[1,-1]})";
  EXPECT_EQ(h.invoke("download_file_by_binary", args), (Json{{"ok", nullptr}}));
  auto calls = h.app_calls();
  ASSERT_EQ(calls.size(), 1u);
  const Json& a = calls[0].payload;
  EXPECT_EQ(a["a"], Json::binary({0, 1, 255}));
  EXPECT_EQ(a["b"], (Json{0, 256}));
  EXPECT_EQ(a["c"], Json::array());
  EXPECT_EQ(a["d"][0], Json::binary({7}));
  EXPECT_EQ(a["d"][1]["e"], Json::binary({9}));
  EXPECT_EQ(a["f"], (Json{1, -1}));

  EXPECT_EQ(h.invoke("plugin:echo|echo", args), (Json{{"ok", Json::parse(args)}}));
}

}  // namespace
