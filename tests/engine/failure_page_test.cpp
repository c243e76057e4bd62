// The main window's failure page in a real web view: shown under the address
// that failed with the page scripts running without an error, and reloaded
// (the context menu's Reload) until the service answers.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/failure_page.hpp"
#include "harness.hpp"
#include "../support/loopback.hpp"

namespace {

using engine::Harness;
using shell::Json;

// Runs before the page scripts: keeps every error a script reports or throws.
constexpr const char* kProblemRecorder = R"JS(
window.__problems = [];
const reportError = console.error;
console.error = (...args) => { window.__problems.push(args.map(String).join(' ')); reportError.apply(console, args); };
window.addEventListener('error', (e) => window.__problems.push('error: ' + e.message));
window.addEventListener('unhandledrejection', (e) => window.__problems.push('rejection: ' + String(e.reason)));
)JS";

// A service that is down until `listen` is called on its socket, then answers
// every request with a small page.
class LateService {
 public:
  LateService() : socket_(test_support::bind_loopback(0)) {}
  ~LateService() {
    stop_ = true;
    ::shutdown(socket_.fd, SHUT_RDWR);
    ::close(socket_.fd);
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(socket_.port) + "/start"; }
  void come_up() {
    ::listen(socket_.fd, 16);
    thread_ = std::thread([this] {
      while (!stop_) {
        int client = ::accept4(socket_.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        test_support::read_request_head(client);
        const std::string body = "<!doctype html><title>up</title><p id=\"up\">service page</p>";
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)::send(client, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(client);
      }
    });
  }

 private:
  test_support::LoopbackSocket socket_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Harness::Options main_window_options() {
  Harness::Options options;
  options.init_scripts.push_back(kProblemRecorder);
  for (std::string& s : Harness::main_window_scripts(Harness::window_config_json())) {
    options.init_scripts.push_back(std::move(s));
  }
  options.failure_page = wisp::failure_page_html;
  return options;
}

TEST(FailurePage, ShowsUnderTheFailedAddressAndReloadsUntilTheServiceAnswers) {
  engine::PrivateHome home;
  LateService service;
  Harness h(main_window_options());

  h.load(service.url());
  // The button takes the focus at the page's first rendering update, which
  // may come after the load has been reported.
  EXPECT_TRUE(h.wait_for([&] { return h.eval("return document.activeElement && document.activeElement.id;") == "retry"; }))
      << "the Try again button never took the focus";
  Json page = h.eval(R"JS(
    localStorage.setItem('probe', 'kept');
    return {
      href: location.href,
      text: document.body.innerText,
      retry: document.getElementById('retry').textContent,
      storage: localStorage.getItem('probe'),
      dragStrip: document.getElementById('wisp-top-dom') !== null,
      problems: window.__problems,
    };)JS");
  EXPECT_EQ(page["href"], service.url());
  const std::string text = page["text"].get<std::string>();
  EXPECT_NE(text.find("The service could not be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("Address: " + service.url()), std::string::npos) << text;
  EXPECT_NE(text.find("Reason: Could not connect"), std::string::npos) << text;
  EXPECT_EQ(page["retry"], "Try again");
  // The page scripts ran there (the drag strip) and met no error, local
  // storage included.
  EXPECT_EQ(page["storage"], "kept");
  EXPECT_TRUE(page["dragStrip"].get<bool>());
  EXPECT_EQ(page["problems"], Json::array());

  // The context menu's Reload while the service is still down, then once it is up.
  h.reload();
  EXPECT_EQ(h.eval("return document.getElementById('retry') !== null;"), true);
  service.come_up();
  h.reload();
  EXPECT_EQ(h.eval("return [location.href, document.getElementById('up') && document.getElementById('up').textContent, window.__problems];"),
            Json::array({service.url(), "service page", Json::array()}));
}

}  // namespace
