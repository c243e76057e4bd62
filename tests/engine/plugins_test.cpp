// The plugins' page commands answer when a page is granted them (the
// application grants none of them; the test grants them to a local page).

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "shell/fd.hpp"
#include "shell/plugins/global_shortcut.hpp"
#include "shell/plugins/window_state.hpp"
#include "shell/runtime.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loopback.hpp"

namespace fs = std::filesystem;
using engine::FixtureServer;
using engine::Harness;
using shell::Json;

namespace {

// One home directory serves every test in this file. It is made on the first call and lives until
// the program ends.
const engine::PrivateHome& private_home() {
  static engine::PrivateHome home;
  return home;
}
// This namespace-scope initializer calls `private_home()` during static initialization, so the
// home exists before any test builds a Harness.
const bool home_ready = (private_home(), true);


Harness::Options granted(std::vector<std::string> keys) {
  Harness::Options o;
  o.url = "shell://localhost/index.html";
  o.local_files = {{"/index.html", "<!doctype html><p>local</p>"}};
  o.grants = std::move(keys);
  return o;
}

// The http plugin's commands, with every address of `port` in its scope.
Harness::Options http_granted(int port) {
  Harness::Options o = granted({"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body"});
  o.global_scopes = {{"http", Json::array({{{"url", "http://127.0.0.1:" + std::to_string(port)}}})}};
  return o;
}

// A page granted the http plugin's commands, fetching replies of a fixture
// server that are sent whole as they are written.
struct RawReplies {
  FixtureServer server;
  // `server` is declared before `h`, so `server.port()` is valid when this default member
  // initializer runs.
  Harness h{http_granted(server.port())};
  // This counter gives each reply its own path, "/0", "/1" and so on, so one server serves many
  // cases.
  int served = 0;

  // Serves `reply` at a path of its own and opens a fetch of it from the
  // page: the address, and the answer to that call.
  std::pair<std::string, Json> open_fetch(const std::string& reply) {
    const std::string path = "/" + std::to_string(served++);
    // The raw reply is written to the socket as given, which lets the cases send interim
    // responses, trailers and odd field lines.
    server.route(path, {.raw = reply});
    // The answer is {"ok": rid} or {"error": text}, and the address is returned alongside it for
    // the expected "url".
    return {server.url(path), h.invoke("plugin:http|fetch", "{clientConfig: {url: '" + server.url(path) + "'}}")};
  }
};

// What a browser gets for GET `target` on 127.0.0.1:`port`, to the end of
// the connection ("" when it cannot connect). A server silent for a minute
// ends the wait, so that no test hangs on a listener that stopped.
std::string browser_get(int port, const std::string& target) {
  shell::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // With this timeout, `recv` fails after 60 s of silence, which ends the read loop below.
  const timeval limit{60, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  // Releasing `fd` hands the descriptor to `connection`, which becomes its only owner.
  test_support::Connection connection(fd.release());
  if (!connection.send("GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n")) return {};
  std::string reply;
  char buffer[4096];
  // The loop reads until the server closes (0), an error occurs or the timeout fires (-1).
  // Whatever arrived before then is returned.
  for (ssize_t n; (n = ::recv(connection.fd(), buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  return reply;
}

// A door a server's handler waits at until the test opens it. Opened at the
// latest when the holder goes, so that no handler waits for good.
struct Door {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  // The flag is atomic because a handler thread sets it while the main thread polls it.
  std::atomic<bool> reached{false};  // a handler waits (or waited) here

  void wait() {
    reached = true;
    std::unique_lock lock(mutex);
    // Thanks to the predicate, an `unlock()` made before the handler arrives lets it pass at once,
    // and spurious wakeups go back to waiting.
    opened.wait(lock, [&] { return open; });
  }
  void unlock() {
    // `open` is set under the mutex, so a waiter between its check and its sleep cannot miss the
    // notification.
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};

}  // namespace

TEST(PluginCommands, OauthListenerDeliversTheRedirectToThePage) {
  Harness h(granted({"plugin:oauth|start", "plugin:oauth|cancel"}));
  h.eval("window.redirects = []; addEventListener('oauth://url', (e) => redirects.push(e.detail));");
  // `response` is the text the listener sends back to the browser. The "ok" answer holds the
  // listener's port.
  Json started = h.invoke("plugin:oauth|start", "{config: {response: 'signed in'}}");
  ASSERT_TRUE(started.contains("ok")) << started;
  int port = started["ok"].get<int>();
  // The listener answers the browser's redirect and hands its address to the page.
  auto response = std::make_shared<std::promise<std::string>>();
  std::future<std::string> fetched = response->get_future();
  // curl runs off the main thread, because the listener answers only while `h.wait_for` turns the
  // main loop.
  shell::spawn([response, port] {
    std::string cmd = "curl -s http://127.0.0.1:" + std::to_string(port) + "/callback?code=abc";
    FILE* f = popen(cmd.c_str(), "r");
    char buf[512];
    std::string out;
    while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    pclose(f);
    response->set_value(out);
  });
  // A zero-length wait polls the future without blocking the loop that the listener needs.
  ASSERT_TRUE(h.wait_for([&] { return fetched.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  std::string body = fetched.get();
  EXPECT_NE(body.find("signed in"), std::string::npos) << body;
  EXPECT_TRUE(h.wait_for([&] { return h.eval("return redirects.length;") == 1; }));
  // The page is told the address with host "localhost", although curl connected to 127.0.0.1.
  EXPECT_EQ(h.eval("return redirects[0];"), "http://localhost:" + std::to_string(port) + "/callback?code=abc");
  EXPECT_EQ(h.invoke("plugin:oauth|cancel", "{port: " + std::to_string(port) + "}"), (Json{{"ok", nullptr}}));
  // Once cancelled, a port is no longer known, so a second cancel is an error.
  EXPECT_TRUE(h.invoke("plugin:oauth|cancel", "{port: " + std::to_string(port) + "}").contains("error"));
}

// Listeners answer on threads of their own while the window that started
// them closes: no listener thread may hold the window (its last release must
// be the main thread's), and the listeners go on answering after it. Which
// thread lets go of the window last is decided at one instant, so the close
// is tried a few times, each in an application of its own.
TEST(PluginCommands, OauthListenersGoOnWhileTheirWindowCloses) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Harness h(granted({"plugin:oauth|start"}));
    std::vector<int> ports;
    // There are four listeners, each on its own port.
    for (int i = 0; i < 4; ++i) {
      Json started = h.invoke("plugin:oauth|start");
      ASSERT_TRUE(started.contains("ok")) << started;
      ports.push_back(started["ok"].get<int>());
    }
    // Browsers follow redirects, one after the other, until told to stop.
    // The listeners take connections on the main loop, which turns until
    // the last browser is done.
    struct Browsers {
      Harness& h;
      std::atomic<bool> stop{false};
      std::atomic<int> answered{0};
      std::atomic<int> running{0};
      std::vector<std::thread> threads;
      // The destructor stops the threads and turns the main loop until all of them have finished,
      // and only then joins them. Joining while the loop is still would leave browsers waiting on
      // listeners that need that loop.
      ~Browsers() {
        stop = true;
        h.wait_for([&] { return running == 0; });
        for (auto& t : threads) t.join();
      }
    } browsers{h};
    // The twelve threads are spread over the ports in turn, so each port gets three: i, i+4 and
    // i+8.
    for (int i = 0; i < 12; ++i) {
      ++browsers.running;
      browsers.threads.emplace_back([&browsers, port = ports[i % ports.size()], i] {
        const std::string state(8000, 's');  // sign-in redirects carry long tokens
        for (int n = 0; !browsers.stop && n < 50000; ++n) {
          // Each request has a target of its own, made from the thread number and the request
          // number.
          const std::string target = "/cb?code=" + std::to_string(i) + "-" + std::to_string(n) + "&state=" + state;
          // Only complete 200 answers count. A refused connection or a timeout gives "" and is not
          // counted.
          if (browser_get(port, target).starts_with("HTTP/1.1 200 OK")) ++browsers.answered;
        }
        --browsers.running;
      });
    }
    // Closing waits until the listeners are busy, so the close falls among requests in flight.
    ASSERT_TRUE(h.wait_for([&] { return browsers.answered >= 100; }));
    ASSERT_TRUE(h.close_window());
    const int at_close = browsers.answered;
    // Another 100 answers after the close show that the listeners outlived their window.
    EXPECT_TRUE(h.wait_for([&] { return browsers.answered >= at_close + 100; }))
        << browsers.answered << " answered, " << at_close << " when the window closed";
  }
}

TEST(PluginCommands, HttpFetchIsRefusedWithoutScopeEntries) {
  FixtureServer server;
  server.page("/data", "secret");
  // The page is granted the command, but no scope entry is configured.
  Harness h(granted({"plugin:http|fetch"}));
  EXPECT_EQ(h.invoke("plugin:http|fetch", "{clientConfig: {url: '" + server.url("/data") + "', method: 'GET'}}"),
            (Json{{"error", "url not allowed on the configured scope: " + server.url("/data")}}));
  // Refusal happens before any connection is made, so the server saw no request.
  EXPECT_TRUE(server.requests().empty());
}

TEST(PluginCommands, HttpFetchAnswersTheFinalResponseWithItsFieldsInOrder) {
  struct Case {
    const char* name;
    const char* reply;
    int status;
    const char* status_text;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* body;
  };
  // The interim 100 response and its field are skipped. Field names keep their case, repeats stay
  // in order, and trailers follow the head's fields. A status line without a reason phrase gives
  // an empty status text.
  const Case cases[] = {
      {"interim response first, repeated fields",
       "HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n"
       "HTTP/1.1 201 Made Here\r\nSet-Cookie: a=1\r\nx-lower: 2\r\nSet-Cookie: b=2\r\n"
       "Content-Length: 2\r\nConnection: close\r\n\r\nok",
       201,
       "Made Here",
       {{"Set-Cookie", "a=1"}, {"x-lower", "2"}, {"Set-Cookie", "b=2"}, {"Content-Length", "2"}, {"Connection", "close"}},
       "ok"},
      {"trailers after a chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n"
       "2\r\nok\r\n0\r\nX-Sum: 42\r\n\r\n",
       200,
       "OK",
       {{"Transfer-Encoding", "chunked"}, {"Trailer", "X-Sum"}, {"X-Sum", "42"}},
       "ok"},
      {"no reason phrase",
       "HTTP/1.1 404\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       404,
       "",
       {{"Content-Length", "0"}, {"Connection", "close"}},
       ""},
  };
  // One harness and one server serve every case. `open_fetch` gives each case its own path.
  RawReplies replies;
  Harness& h = replies.h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [url, rid] = replies.open_fetch(c.reply);
    ASSERT_TRUE(rid.contains("ok")) << rid;
    const Json expected = {{"status", c.status},
                           {"statusText", c.status_text},
                           {"headers", c.headers},
                           {"url", url},
                           {"rid", rid["ok"]}};
    const std::string args = "{rid: " + rid["ok"].dump() + "}";
    // `fetch_send` answers the final response's head, with the rid needed to read its body.
    EXPECT_EQ(h.invoke("plugin:http|fetch_send", args), (Json{{"ok", expected}}));
    Json bytes = Json::array();
    // The body is expected as a JSON array of byte values. An empty body gives [].
    for (unsigned char b : std::string(c.body)) bytes.push_back(b);
    EXPECT_EQ(h.invoke("plugin:http|fetch_read_body", args), (Json{{"ok", bytes}}));
  }
}

// Each field's value comes as the response holds it after the colon and the
// white space that follows it, without the line end.
TEST(PluginCommands, HttpFetchAnswersEachFieldValueAsSent) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    const char* fields;
    Fields expected;
  };
  // In the bare line-feed case, the value is cut at the "\n" alone and keeps the space before it.
  const Case cases[] = {
      {"empty", "X-Empty:\r\n", {{"X-Empty", ""}}},
      {"only white space", "X-Spaces:   \r\nX-Tabs:\t\t\r\n", {{"X-Spaces", ""}, {"X-Tabs", ""}}},
      {"no space after the colon", "X-Tight:v\r\n", {{"X-Tight", "v"}}},
      {"white space at the end kept", "X-Trail: a b  \r\nX-Tab-End: c\t\r\n", {{"X-Trail", "a b  "}, {"X-Tab-End", "c\t"}}},
      {"white space inside kept", "X-Inner:  a \t b\r\n", {{"X-Inner", "a \t b"}}},
      {"colons in the value", "X-Where: http://a:1/b\r\n", {{"X-Where", "http://a:1/b"}}},
      {"a line ending in a bare line feed", "X-Lf: v \n", {{"X-Lf", "v "}}},
      {"a folded line is not joined", "X-Fold: first\r\n  second\r\nX-Next: n\r\n",
       {{"X-Fold", "first"}, {"X-Next", "n"}}},
  };
  RawReplies replies;
  Harness& h = replies.h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [url, rid] = replies.open_fetch(std::string("HTTP/1.1 200 OK\r\n") + c.fields +
                                               "Content-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(rid.contains("ok")) << rid;
    Fields expected = c.expected;
    // Every reply ends with the same two fields, which come after the case's own.
    expected.insert(expected.end(), {{"Content-Length", "0"}, {"Connection", "close"}});
    const Json sent = h.invoke("plugin:http|fetch_send", "{rid: " + rid["ok"].dump() + "}");
    ASSERT_TRUE(sent.contains("ok")) << sent;
    EXPECT_EQ(sent["ok"]["headers"], Json(expected));
  }
}

// A body is read once, whole: a read while the response still arrives waits
// for its end, and one before the send is refused.
TEST(PluginCommands, HttpBodyReadDuringTheSendWaitsForTheWholeBody) {
  // The door is shared by the handler and the opener, so it lives as long as either of them.
  auto door = std::make_shared<Door>();
  // The handler sends the head with half of the 8-byte body, then waits at the door before sending
  // the rest.
  test_support::LoopbackServer server([door](test_support::Connection& connection) {
    if (!connection.read_request()) return;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nABCD");
    door->wait();
    connection.send("EFGH");
  });
  // The opener's destructor opens the door even when an ASSERT leaves the test early. Declared
  // after `server`, it is destroyed first, so the door is open before the server goes.
  struct Opener {
    std::shared_ptr<Door> door;
    ~Opener() { door->unlock(); }
  } opener{door};
  Harness h(http_granted(server.port()));
  const std::string fetch_held = "{clientConfig: {url: '" + server.url("/held") + "'}}";
  // This first request is never sent. It shows that a read before the send is refused.
  const Json unsent = h.invoke("plugin:http|fetch", fetch_held);
  ASSERT_TRUE(unsent.contains("ok")) << unsent;
  const std::string unsent_rid = unsent["ok"].dump();
  EXPECT_EQ(h.invoke("plugin:http|fetch_read_body", "{rid: " + unsent_rid + "}"),
            (Json{{"error", "request " + unsent_rid + " has not been sent: its body is read after the send"}}));

  const Json fetched = h.invoke("plugin:http|fetch", fetch_held);
  ASSERT_TRUE(fetched.contains("ok")) << fetched;
  const std::string rid = fetched["ok"].dump();
  const std::string args = "{rid: " + rid + "}";

  // The command is started without waiting for it. Its outcome lands in `window.<into>` as {ok} or
  // {error}, so the test can watch calls still pending.
  auto settle = [&](const std::string& into, const std::string& cmd) {
    h.eval("window." + into + " = null; window.__SHELL__.invoke('" + cmd + "', " + args + ").then(" +
           "(v) => { window." + into + " = {ok: v}; }, (e) => { window." + into + " = {error: e}; });");
  };
  settle("head", "plugin:http|fetch_send");
  // Once the handler is at the door, the head and "ABCD" are out and "EFGH" is held back.
  ASSERT_TRUE(h.wait_for([&] { return door->reached.load(); }));
  settle("body", "plugin:http|fetch_read_body");
  // Calls reach the plugin in the order made: once this one is answered, the
  // read above has reached it.
  EXPECT_EQ(h.invoke("plugin:http|fetch_read_body", args),
            (Json{{"error", "the body of request " + rid + " is already being read"}}));
  // Neither the send nor the read has answered while the door is shut.
  EXPECT_EQ(h.eval("return [window.head, window.body];"), Json::array({nullptr, nullptr}));

  door->unlock();
  ASSERT_TRUE(h.wait_for([&] { return !h.eval("return window.body;").is_null(); }));
  // The read gives all eight bytes, "ABCDEFGH" as 65–72, not the four that arrived first.
  EXPECT_EQ(h.eval("return window.body;"), (Json{{"ok", {65, 66, 67, 68, 69, 70, 71, 72}}}));
  EXPECT_EQ(h.eval("return window.head.ok.status;"), 200);
  // After its body is read, the request is gone, so any further use of its id is an error.
  EXPECT_EQ(h.invoke("plugin:http|fetch_read_body", args), (Json{{"error", "no request with id " + rid}}));
}

TEST(PluginCommands, WindowStateSavesIntoItsFile) {
  Harness::Options o = granted({"plugin:window-state|filename", "plugin:window-state|save_window_state"});
  // The window-state plugin is added with every flag, so that its commands exist in this harness.
  o.plugins.push_back(shell::window_state::plugin_new(shell::window_state::kAll));
  Harness h(std::move(o));
  EXPECT_EQ(h.invoke("plugin:window-state|filename"), (Json{{"ok", ".window-state.json"}}));
  // 63 is the largest flags value these commands accept, as the argument cases below show.
  EXPECT_EQ(h.invoke("plugin:window-state|save_window_state", "{flags: 63}"), (Json{{"ok", nullptr}}));
  // The file lies in the shared private home, under the application's config directory.
  Json state = Json::parse(test_support::read_file(private_home().path() / "config/engine.test/.window-state.json"),
                           nullptr, false);
  // The state is stored under the window's label, "wisp".
  ASSERT_TRUE(state.contains("wisp")) << state;
  EXPECT_EQ(state["wisp"]["width"], 800);
  EXPECT_EQ(state["wisp"]["height"], 600);
}

TEST(PluginCommands, GlobalShortcutsRegisterAndUnregister) {
  Harness::Options o = granted({"plugin:global-shortcut|register", "plugin:global-shortcut|is_registered",
                                "plugin:global-shortcut|unregister_all"});
  // The handler does nothing. This test checks registration only, not key presses.
  o.plugins.push_back(shell::global_shortcut::plugin_new([](shell::App&, const auto&, const auto&) {}));
  Harness h(std::move(o));
  const std::string shortcut = "{shortcut: 'Ctrl+Alt+J'}";
  // Before any register call, the shortcut reads as unregistered.
  EXPECT_EQ(h.invoke("plugin:global-shortcut|is_registered", shortcut), (Json{{"ok", false}}));
  EXPECT_EQ(h.invoke("plugin:global-shortcut|register", shortcut), (Json{{"ok", nullptr}}));
  EXPECT_EQ(h.invoke("plugin:global-shortcut|is_registered", shortcut), (Json{{"ok", true}}));
  EXPECT_EQ(h.invoke("plugin:global-shortcut|unregister_all"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(h.invoke("plugin:global-shortcut|is_registered", shortcut), (Json{{"ok", false}}));
  // An unknown key name is rejected with a message naming it.
  EXPECT_EQ(h.invoke("plugin:global-shortcut|register", "{shortcut: 'Ctrl+Nope'}"),
            (Json{{"error", "unknown key `Nope`"}}));
}

TEST(PluginCommands, ArgumentFaultsAreAnsweredInOneWording) {
  const struct {
    const char* cmd;
    const char* args;
    std::string error;
  } cases[] = {
      {"plugin:http|fetch", "{}",
       "invalid args `clientConfig` for command `plugin:http|fetch`: "
       "command plugin:http|fetch missing required key clientConfig"},
      {"plugin:http|fetch", "{clientConfig: {method: 'GET'}}",
       "invalid args `clientConfig` for command `plugin:http|fetch`: missing field `url`"},
      {"plugin:http|fetch", "{clientConfig: {url: 'http://127.0.0.1/', method: 'G T'}}",
       "invalid args `clientConfig` for command `plugin:http|fetch`: field `method`: expected an HTTP method"},
      {"plugin:http|fetch", "{clientConfig: {url: 'http://127.0.0.1/', headers: [['a', 'b', 'c']]}}",
       "invalid args `clientConfig` for command `plugin:http|fetch`: "
       "field `headers`: expected a list of [name, value] pairs"},
      {"plugin:http|fetch", "{clientConfig: {url: 'http://127.0.0.1/', data: [256]}}",
       "invalid args `clientConfig` for command `plugin:http|fetch`: field `data`: expected bytes or a text"},
      {"plugin:http|fetch", "{clientConfig: {url: 'http://127.0.0.1/', connectTimeout: -1}}",
       "invalid args `clientConfig` for command `plugin:http|fetch`: "
       "field `connectTimeout`: expected an unsigned integer"},
      {"plugin:http|fetch_send", "{rid: '1'}",
       "invalid args `rid` for command `plugin:http|fetch_send`: expected an unsigned integer"},
      {"plugin:oauth|cancel", "{port: 65536}",
       "invalid args `port` for command `plugin:oauth|cancel`: expected an unsigned integer up to 65535"},
      {"plugin:oauth|start", "{config: {ports: [8080, 'x']}}",
       "invalid args `config` for command `plugin:oauth|start`: "
       "field `ports`: expected a list of unsigned integers up to 65535"},
      {"plugin:oauth|start", "{config: {response: 5}}",
       "invalid args `config` for command `plugin:oauth|start`: field `response`: expected a text"},
      {"plugin:shell|open", "{}",
       "invalid args `path` for command `plugin:shell|open`: command plugin:shell|open missing required key path"},
      {"plugin:shell|open", "new Uint8Array([1])",
       "invalid args `path` for command `plugin:shell|open`: "
       "command plugin:shell|open expected a value for key path but the IPC call used a bytes payload"},
      {"plugin:window-state|restore_state", "{flags: 1}",
       "invalid args `label` for command `plugin:window-state|restore_state`: "
       "command plugin:window-state|restore_state missing required key label"},
      {"plugin:window-state|restore_state", "{label: 'wisp', flags: 64}",
       "invalid args `flags` for command `plugin:window-state|restore_state`: "
       "expected an unsigned integer up to 63"},
      {"plugin:window-state|save_window_state", "{flags: 'all'}",
       "invalid args `flags` for command `plugin:window-state|save_window_state`: expected an unsigned integer"},
      {"plugin:global-shortcut|register", "{}",
       "invalid args `shortcut` for command `plugin:global-shortcut|register`: "
       "command plugin:global-shortcut|register missing required key shortcut"},
      {"plugin:global-shortcut|register", "{shortcuts: []}",
       "invalid args `shortcuts` for command `plugin:global-shortcut|register`: "
       "expected a list of at least one text"},
      {"plugin:global-shortcut|unregister", "{shortcuts: ['Ctrl+A', 7]}",
       "invalid args `shortcuts` for command `plugin:global-shortcut|unregister`: expected a list of texts"},
      {"plugin:global-shortcut|is_registered", "{shortcuts: ['Ctrl+A', 'Ctrl+B']}",
       "invalid args `shortcut` for command `plugin:global-shortcut|is_registered`: expected one shortcut text"},
  };
  // Every command in the table is granted, so the refusals come from argument checks and never
  // from grants.
  std::vector<std::string> keys;
  for (const auto& c : cases) keys.emplace_back(c.cmd);
  Harness::Options o = granted(keys);
  o.plugins.push_back(shell::window_state::plugin_new(shell::window_state::kAll));
  // Both plugins are added, so that their commands exist and can reject bad arguments.
  o.plugins.push_back(shell::global_shortcut::plugin_new([](shell::App&, const auto&, const auto&) {}));
  Harness h(std::move(o));
  for (const auto& c : cases) {
    // Each fault must come back as an error whose text matches the table exactly.
    EXPECT_EQ(h.invoke(c.cmd, c.args), (Json{{"error", c.error}})) << c.cmd << " " << c.args;
  }
}
