// A window and its calls on the way: a window closed while one of its calls
// waits in a worker or is still being copied ends at once, on the main
// thread (a window released anywhere else stops the program), and a large
// call lets the window go on drawing while it is copied.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/invoke.hpp"
#include "harness.hpp"
#include "tests/support/loopback.hpp"

namespace {

using engine::Harness;
using shell::Json;

constexpr const char* kPage = "<!doctype html><p>page</p>";

// A server that takes connections and answers none of them until released.
class SilentServer {
 public:
  ~SilentServer() { release(); }
  std::string url(const std::string& path) const { return server_->url(path); }
  // Closes the server and every connection.
  void release() {
    server_.reset();
    held_.clear();
  }
  std::atomic<int> connections{0};

 private:
  std::vector<test_support::Connection> held_;  // touched by the server's thread only, until it is gone
  std::optional<test_support::LoopbackServer> server_{std::in_place, [this](test_support::Connection& c) {
    held_.push_back(std::move(c));
    ++connections;
  }};
};

// A second window with its own page, held by the application only.
std::weak_ptr<shell::Window> open_second_window(Harness& h) {
  auto built = shell::WebviewWindowBuilder(h.app(), "second", shell::WebviewUrl{"shell://localhost/index.html"})
                   .inner_size(400, 300)
                   .build();
  EXPECT_TRUE(built) << built.error().message;
  std::weak_ptr<shell::Window> weak = built.value();
  WebKitWebView* view = built.value()->webview();
  EXPECT_TRUE(h.wait_for([&] {
    return !webkit_web_view_is_loading(view) && built.value()->url() == "shell://localhost/index.html";
  }));
  return weak;
}

// The page, whose application commands are counted in `arrived` and
// answered with their names.
Harness::Options counting_calls(int& arrived) {
  return {.url = "shell://localhost/index.html",
          .command_handler = [&arrived](shell::Invoke& call) {
            ++arrived;
            call.resolver.resolve(call.message.cmd);
            return true;
          },
          .local_files = {{"/index.html", kPage}}};
}

void run_in(const std::weak_ptr<shell::Window>& window, const std::string& script) {
  webkit_web_view_evaluate_javascript(window.lock()->webview(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Closes the window and waits until GTK has destroyed it.
void close_window(Harness& h, const std::weak_ptr<shell::Window>& window) {
  bool destroyed = false;
  GtkWidget* widget = GTK_WIDGET(window.lock()->gtk_window());
  g_signal_connect_swapped(widget, "destroy", G_CALLBACK(+[](bool* flag) { *flag = true; }), &destroyed);
  ASSERT_TRUE(window.lock()->close());
  ASSERT_TRUE(h.wait_for([&] { return destroyed; }));
}

TEST(BridgeWindow, AWindowClosedWhileItsCallWaitsInAWorkerEndsOnTheMainThread) {
  engine::PrivateHome home;
  SilentServer server;
  // The download notices go to the harness's window.
  Harness h({.init_scripts = {"window.toasts = []; window.wispToast = (text) => toasts.push(text);"},
             .url = "shell://localhost/index.html", .command_handler = wisp::dispatch_command,
             .local_files = {{"/index.html", kPage}}});
  auto second = open_second_window(h);
  run_in(second, "window.__SHELL__.invoke('download_file', {params: {url: " + Json(server.url("/file")).dump() +
                     ", filename: 'f.bin'}});");
  ASSERT_TRUE(h.wait_for([&] { return server.connections > 0; }));
  close_window(h, second);
  // Nothing but the application held the window: it ended with its GTK window.
  EXPECT_TRUE(second.expired());
  // The download fails on its worker once the server lets go, and tells so.
  server.release();
  EXPECT_TRUE(h.wait_for([&] { return h.eval("return toasts.length;") == 2; }, 60000));
  EXPECT_EQ(h.invoke("download_file_by_binary", "{params: {filename: 'g.bin', binary: [1, 2]}}"), (Json{{"ok", nullptr}}));
}

TEST(BridgeWindow, AWindowClosedWhileItsLargeCallIsCopiedEndsAtOnce) {
  int arrived = 0;
  Harness h(counting_calls(arrived));
  auto second = open_second_window(h);
  engine::ChannelTap posts(second.lock()->webview());
  run_in(second, "window.__SHELL_INTERNALS__.invoke('large', new Uint8Array(64 << 20));");
  ASSERT_TRUE(h.wait_for([&] { return posts.count() > 0; }, 120000));
  close_window(h, second);
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(arrived, 0);
  EXPECT_EQ(h.invoke("small"), (Json{{"ok", "small"}}));
  EXPECT_EQ(arrived, 1);
}

TEST(BridgeWindow, TheWindowGoesOnDrawingWhileALargeCallIsCopied) {
  int arrived = 0;
  Harness h(counting_calls(arrived));
  // Every frame of the window, counted from the moment the call is posted.
  struct Frames {
    bool counting = false;
    int count = 0;
  } frames;
  gtk_widget_add_tick_callback(GTK_WIDGET(h.window().gtk_window()),
                               +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                                 auto* f = static_cast<Frames*>(data);
                                 if (f->counting) ++f->count;
                                 return G_SOURCE_CONTINUE;
                               },
                               &frames, nullptr);
  engine::ChannelTap posts(h.window().webview());
  posts.on_post = [&] { frames.counting = true; };
  webkit_web_view_evaluate_javascript(h.window().webview(), "window.__SHELL_INTERNALS__.invoke('large', new Uint8Array(64 << 20));",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(h.wait_for([&] { return arrived > 0; }, 120000));
  EXPECT_GE(frames.count, 3);
}

}  // namespace
