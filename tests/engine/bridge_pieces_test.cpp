// Calls of every size through the real bridge: how they go out in pieces
// around the piece size, and how a call stops at its first refusal and when
// its page is left.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "harness.hpp"
#include "shell/src/bridge.hpp"
#include "shell/src/call_assembly.hpp"

namespace {

using engine::ChannelTap;
using engine::Harness;
using shell::Json;

constexpr const char* kLocalPage = "<!doctype html><html><body><p>local</p></body></html>";

// Answers with the length of its argument `s`.
class Echo : public shell::Plugin {
 public:
  std::string name() const override { return "echo"; }
  bool on_command(shell::App&, std::string_view, shell::Invoke& call) override {
    call.resolver.resolve(std::get<Json>(call.message.payload)["s"].get<std::string>().size());
    return true;
  }
};

// From a piece's head: the call it belongs to and its place in that call;
// nothing for other posts.
std::optional<std::pair<long, long>> piece_of(const std::string& head) {
  long call = 0, piece = 0, segment = 0;
  const std::string kind = head.substr(head.find('\n') + 1);
  if (std::sscanf(kind.c_str(), "piece %ld %ld %ld", &call, &piece, &segment) != 3) return std::nullopt;
  return std::pair{call, piece};
}

// The number of piece posts of each call, in the order the calls went out.
std::vector<int> pieces_per_call(const ChannelTap& tap) {
  std::vector<int> counts;
  for (const std::string& head : tap.heads()) {
    const auto piece = piece_of(head);
    if (!piece) continue;
    if (piece->second == 0) counts.push_back(0);
    if (!counts.empty()) ++counts.back();
  }
  return counts;
}

}  // namespace

// Calls whose posts hold from 40 characters fewer than a piece to one more,
// of every kind the page's half writes, each with what it adds before the
// arguments: a typed array, a list of bytes in the arguments (both go in
// Base64, four characters for three bytes), a text in the arguments, and a
// plugin's plain JSON. Each goes out in one piece up to the piece size and
// in two past it, and arrives whole.
TEST(Bridge, EveryCallAroundThePieceSizeIsAnswered) {
  constexpr long kPiece = static_cast<long>(shell::call_limits::kPieceChars);
  Harness::Options options;
  options.url = "shell://localhost/index.html";
  options.local_files = {{"/index.html", kLocalPage}};
  // Application commands answer with the size of what arrived and the sum
  // of its bytes, or the number of its characters "a".
  options.command_handler = [](shell::Invoke& call) {
    const shell::RawBytes* bytes = std::get_if<shell::RawBytes>(&call.message.payload);
    Json args = bytes ? Json() : std::get<Json>(call.message.payload);
    if (!bytes && args.contains("l")) bytes = &args["l"].get_binary();
    if (bytes) {
      long sum = 0;
      for (auto b : *bytes) sum += b;
      call.resolver.resolve(Json{bytes->size(), sum});
    } else {
      const std::string& s = args["s"].get_ref<const std::string&>();
      call.resolver.resolve(Json{s.size(), std::count(s.begin(), s.end(), 'a')});
    }
    return true;
  };
  options.plugins.push_back(std::make_unique<Echo>());
  options.grants = {"plugin:echo|size"};
  Harness h(std::move(options));
  const std::string tag(33, 't');  // as long as the page's tag, "<32 hex digits>:"
  const auto base64 = [](long n) { return (n + 2) / 3 * 4; };
  const struct {
    const char* kind;
    long text;                       // characters of the call's text besides its data
    bool bytes;                      // whether the data goes as a list of bytes
    std::string call;                // the call of n of data, a script expression
    std::string want;                // its answer, a script expression
  } kinds[] = {
      {"typed array", static_cast<long>(std::string("bytes\n\"x\"\n").size()), true,
       "invoke('x', bytes.subarray(0, n))", "[n, sums[n]]"},
      {"list of bytes", static_cast<long>(("json " + tag + "\n\"x\"\n{\"l\":\"" + tag + "0\"}").size()), true,
       "invoke('x', {l: Array.from(bytes.subarray(0, n))})", "[n, sums[n]]"},
      {"text", static_cast<long>(("json " + tag + "\n\"x\"\n{\"s\":\"\"}").size()), false,
       "invoke('x', {s: 'a'.repeat(n)})", "[n, n]"},
      {"plugin", static_cast<long>(std::string("json\n\"plugin:echo|size\"\n{\"s\":\"\"}").size()), false,
       "invoke('plugin:echo|size', {s: 'a'.repeat(n)})", "n"},
  };
  h.eval("window.bytes = new Uint8Array(1 << 20).map((_, i) => (i * 7 + (i >> 9)) & 255);"
         "window.sums = new Float64Array((1 << 20) + 1);"
         "for (let i = 0; i < bytes.length; i++) sums[i + 1] = sums[i] + bytes[i];"
         "window.invoke = window.__SHELL__.invoke;");
  for (const auto& k : kinds) {
    const auto wire = [&](long n) { return k.text + (k.bytes ? base64(n) : n); };
    // Every size whose post holds from kPiece - 40 characters to the first
    // size past kPiece.
    long n = k.bytes ? (kPiece - 40 - k.text) / 4 * 3 - 3 : kPiece - 40 - k.text;
    while (wire(n) < kPiece - 40) ++n;
    ChannelTap tap(h.window().webview());
    std::vector<int> want;
    for (; want.empty() || wire(n - 1) <= kPiece; ++n) {
      const std::string size = std::to_string(n);
      const Json answer = h.eval("const n = " + size + "; const answer = await " + k.call +
                                 "; return JSON.stringify(answer) === JSON.stringify(" + k.want + ") || answer;");
      EXPECT_EQ(answer, true) << k.kind << ", " << n << " of data, " << wire(n) << " characters";
      want.push_back(wire(n) <= kPiece ? 1 : 2);
    }
    EXPECT_EQ(pieces_per_call(tap), want) << k.kind;
    EXPECT_EQ(want.back(), 2);
  }
}

// A call stops at its first refusal: when a piece is refused (here because a
// call begun past the sender drops the one it sends), the page's promise is
// rejected with why, and no further piece of the call, nor its end, goes
// out; the calls after it go out as usual.
TEST(Bridge, ACallStopsAtItsFirstRefusal) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}}});
  const std::string token = engine::page_token(h);
  ChannelTap tap(h.window().webview());
  bool cut = false;
  tap.on_post = [&] {
    if (cut || tap.count() < 3) return;
    cut = true;
    const std::string rogue = "window.webkit.messageHandlers.shellIpc.postMessage([" +
                              Json(token + "\npiece 999999 0 0").dump() + ", 'json\\n\"x\"\\n{}']);";
    webkit_web_view_evaluate_javascript(h.window().webview(), rogue.c_str(), -1, shell::kBridgeWorld, nullptr,
                                        nullptr, nullptr, nullptr);
  };
  const Json answer = h.invoke("x", "{s: 'y'.repeat(64 << 20)}");
  EXPECT_EQ(answer, (Json{{"error", "malformed call: a piece of a call that was not begun"}}));
  tap.on_post = nullptr;
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));  // goes out after whatever the stopped call sent
  ASSERT_FALSE(tap.heads().empty());
  const long stopped = piece_of(tap.heads().front()).value().first;
  int pieces = 0, ends = 0;
  for (const std::string& head : tap.heads()) {
    const auto piece = piece_of(head);
    if (piece && piece->first == stopped) ++pieces;
    if (head.substr(head.find('\n') + 1) == "end " + std::to_string(stopped)) ++ends;
  }
  EXPECT_LT(pieces, 10) << "of 64";
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(h.app_calls().size() == 1u && h.app_calls()[0].payload == Json::object());
}

// A page left in the middle of a long call posts nothing more: no post of
// it reaches the native side once the next page is committed.
TEST(Bridge, NothingOfALeftPageArrivesAfterTheNextIsCommitted) {
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", kLocalPage}, {"/next.html", kLocalPage}}});
  const std::string left = engine::page_token(h);
  ChannelTap tap(h.window().webview());
  struct Commit {
    ChannelTap* tap;
    int posts = -1;  // posts seen when the next page was committed
  } commit{&tap};
  const gulong watch = g_signal_connect(h.window().webview(), "load-changed",
                                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                                          auto* c = static_cast<Commit*>(data);
                                          if (e == WEBKIT_LOAD_COMMITTED) c->posts = c->tap->count();
                                        }),
                                        &commit);
  webkit_web_view_evaluate_javascript(h.window().webview(), "window.__SHELL__.invoke('x', {s: 'y'.repeat(200 << 20)});",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h.wait_for([&] { return tap.count() >= 4; }));
  h.load("shell://localhost/next.html");
  g_signal_handler_disconnect(h.window().webview(), watch);
  ASSERT_GE(commit.posts, 4);
  // The next page's calls, one after the other, take long enough for the
  // sender of a page that went on to be seen.
  EXPECT_EQ(h.eval("for (let i = 0; i < 20; i++) await window.__SHELL__.invoke('x', {s: 'z'.repeat(1 << 19)});"
                   "return true;"),
            true);
  int late = 0;
  for (std::size_t i = static_cast<std::size_t>(commit.posts); i < tap.heads().size(); ++i) {
    late += tap.heads()[i].rfind(left, 0) == 0;
  }
  EXPECT_EQ(late, 0);
}

// A page that calls again as soon as it is answered, from the moment it is
// left, keeps nothing from going on: the calls the sender refuses are
// answered in tasks of their own, and the next page is shown and answers.
TEST(Bridge, APageCallingWithoutPauseAsItIsLeftDoesNotHoldUpTheNext) {
  const std::string leaving = std::string(kLocalPage) + R"(<script>
    addEventListener("pagehide", () => {
      (async () => { for (;;) await window.__SHELL__.invoke("x").catch(() => {}); })();
    });</script>)";
  Harness h({.url = "shell://localhost/index.html", .resolve_with = {{"x", "x"}},
             .local_files = {{"/index.html", leaving}, {"/next.html", kLocalPage}}});
  ASSERT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
  h.load("shell://localhost/next.html");
  EXPECT_EQ(h.window().url(), "shell://localhost/next.html");
  EXPECT_EQ(h.invoke("x"), (Json{{"ok", "x"}}));
}
