// The HTTP transfer of a download against a real server on loopback: the body
// lands in a new file under a free name, and every failure leaves no file
// and says what failed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "downloads/fetch.hpp"
#include "loopback.hpp"
#include "shell/transfer.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using wisp::fetch_to_download_folder;

namespace {

// Writes all of data, looping because one send may take only part of it; a send returning zero or
// an error ends the loop with the rest unsent. MSG_NOSIGNAL turns a write to a closed peer into an
// error instead of SIGPIPE in the test process.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One thread answering one connection at a time with a fixed reply per path.
class LoopbackServer {
 public:
  // The listener and its port are set before the thread starts, so serve always sees a valid
  // listener_; afterwards the reply map is only read, and only by that thread.
  explicit LoopbackServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    const auto listener = test_support::bind_loopback(16);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down makes the accept that serve is blocked in fail, so serve returns
  // and join can finish; joining first would wait forever.
  ~LoopbackServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Serves connections strictly one after another until accept fails, which happens once the
  // destructor shuts the listener down.
  void serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const std::string request = test_support::read_request_head(fd);
      // The target lies between the first and second space of the request line: "GET /moved
      // HTTP/1.1" gives start 4 and path "/moved".
      const std::size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      auto reply = replies_.find(path);
      // A path with no entry gets an empty 500 reply, and the socket is closed after every reply,
      // so each request needs a new connection.
      send_all(fd, reply != replies_.end() ? reply->second
                                           : "HTTP/1.1 500 Internal Server Error\r\n"
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
      ::close(fd);
    }
  }

  std::map<std::string, std::string> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Content-Length is the body's byte count, e.g. "abc" gives "Content-Length: 3"; an empty body
// gives 0 and no body bytes.
std::string ok_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// An empty-bodied 302 whose target may be a path on this server or a full address with another
// scheme.
std::string redirect_reply(const std::string& to) {
  return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n";
}

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    // 3 * 1024 * 1024 + 17 is 3145745 bytes; each byte is computed from its index, so a body that
    // is cut, shifted or reordered no longer compares equal.
    body_.resize(3 * 1024 * 1024 + 17);
    for (std::size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>((i * 7919) >> 3);
  }
  test_support::TempDir temp_;
  // Valid only because temp_ is declared, and so constructed, before this reference.
  const fs::path& dir_ = temp_.path();
  std::string body_;
};

// The second fetch wants the same name after report.pdf exists, so it lands as report-1.pdf; it
// also shows a redirect to /file yields the full body.
TEST_F(DownloadHttp, BodyLandsUnderAFreeName) {
  LoopbackServer server({
      {"/file", ok_reply(body_)},
      {"/empty", ok_reply("")},
      {"/moved", redirect_reply("/file")},
  });

  auto first = fetch_to_download_folder(server.url("/file"), dir_, "report.pdf");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, (dir_ / "report.pdf").string());
  EXPECT_TRUE(read_file(*first) == body_);

  auto second = fetch_to_download_folder(server.url("/moved"), dir_, "report.pdf");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, (dir_ / "report-1.pdf").string());
  EXPECT_TRUE(read_file(*second) == body_);

  auto empty = fetch_to_download_folder(server.url("/empty"), dir_, "empty.txt");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

// Only the final head's Location counts: the 100 Continue's is skipped, header names match in any
// case, and of the two in the 301 the last wins, with the tab and trailing spaces around "/file"
// trimmed.
TEST_F(DownloadHttp, RedirectsFollowTheLastLocationOfTheFinalHead) {
  LoopbackServer server({
      {"/file", ok_reply(body_)},
      {"/moved", "HTTP/1.1 100 Continue\r\nLocation: /nowhere\r\n\r\n"
                 "HTTP/1.1 301 Moved Permanently\r\nLOCATION: /nowhere\r\nlocation: \t/file  \r\n"
                 "Content-Length: 0\r\n\r\n"},
  });
  auto saved = fetch_to_download_folder(server.url("/moved"), dir_, "report.pdf");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(read_file(*saved) == body_);
}

TEST_F(DownloadHttp, FailuresLeaveNoFileAndNameTheirKind) {
  // A port that was just free: nothing listens there.
  const auto probe = test_support::bind_loopback(0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(probe.port) + "/x";
  ::close(probe.fd);

  LoopbackServer server({
      {"/missing", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here\n"},
      {"/broken", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
      {"/odd", "HTTP/1.1 299 Whatever\r\nContent-Length: 2\r\n\r\nok"},
      {"/cut", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x')},
      {"/loop", redirect_reply("/loop")},
      {"/to-file-scheme", redirect_reply("file:///etc/hostname")},
  });

  struct Case {
    std::string url;
    std::string error;
  };
  // Each message names the kind of failure and ends with the requested address in parentheses;
  // /loop reports its own address.
  const Case cases[] = {
      {server.url("/missing"), "HTTP status 404 Not Found for url (" + server.url("/missing") + ")"},
      {server.url("/broken"),
       "HTTP status 500 Internal Server Error for url (" + server.url("/broken") + ")"},
      {server.url("/cut"), "request or response body error for url (" + server.url("/cut") + ")"},
      {server.url("/loop"), "error following redirect for url (" + server.url("/loop") + ")"},
      {refused, "error sending request for url (" + refused + ")"},
      {"ftp://127.0.0.1:1/x", "error sending request for url (ftp://127.0.0.1:1/x)"},
      {"file:///etc/hostname", "error sending request for url (file:///etc/hostname)"},
  };
  // After every case the folder must still be empty, so no failure may leave a partial or named
  // file behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = fetch_to_download_folder(c.url, dir_, "report.pdf");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_TRUE(fs::is_empty(dir_));
  }

  // A redirect to a scheme that is not fetched also fails without a file.
  EXPECT_FALSE(fetch_to_download_folder(server.url("/to-file-scheme"), dir_, "a"));
  EXPECT_TRUE(fs::is_empty(dir_));

  // Any 2xx status is a success.
  auto odd = fetch_to_download_folder(server.url("/odd"), dir_, "odd.txt");
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ(read_file(*odd), "ok");
}

TEST_F(DownloadHttp, ABodyIsSavedOnlyWhenItsEndIsKnown) {
  // The whole body is "abcde", and the server closes after each reply. Only
  // the final response's framing counts, not an interim's or a redirect's.
  const std::string close = "Connection: close\r\n\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n" + close;
  // Differing Content-Length values fail, whether in separate fields, a comma list or a folded
  // line; equal values like 5, 05 and 5 pass; chunked framing overrides a Content-Length of 3; the
  // 103's and the 302's lengths are ignored.
  LoopbackServer server({
      {"/lengths-3-5", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n" + close + "abcde"},
      {"/lengths-5-3", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 3\r\n" + close + "abcde"},
      {"/list-3-5", "HTTP/1.1 200 OK\r\nContent-Length: 3, 5\r\n" + close + "abcde"},
      {"/lengths-5-and-5-3",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5,3\r\n" + close + "abcde"},
      {"/not-a-number", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n" + close + "abcde"},
      {"/signed", "HTTP/1.1 200 OK\r\nContent-Length: +3\r\n" + close + "abcde"},
      {"/beyond-counting",
       "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n" + close + "abcde"},
      {"/folded", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n 5\r\n" + close + "abcde"},
      {"/chunks-cut", "HTTP/1.1 200 OK\r\n" + chunked + "5\r\nabc"},
      {"/same-twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n" + close + "abcde"},
      {"/same-list", "HTTP/1.1 200 OK\r\nContent-Length: 5, 05,5\r\n" + close + "abcde"},
      {"/chunks-and-length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n" + chunked + "5\r\nabcde\r\n0\r\n\r\n"},
      {"/interim", "HTTP/1.1 103 Early Hints\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" + close + "abcde"},
      {"/moved", "HTTP/1.1 302 Found\r\nLocation: /interim\r\nContent-Length: 3\r\n"
                 "Content-Length: 0\r\n\r\n"},
  });

  // Each reply carries "abcde" yet none may be saved: its framing is contradictory, unparsable or,
  // for /chunks-cut, announces 5 bytes and ends after 3.
  for (const char* path : {"/lengths-3-5", "/lengths-5-3", "/list-3-5", "/lengths-5-and-5-3",
                           "/not-a-number", "/signed", "/beyond-counting", "/folded", "/chunks-cut"}) {
    SCOPED_TRACE(path);
    auto result = fetch_to_download_folder(server.url(path), dir_, "report.pdf");
    ASSERT_FALSE(result) << read_file(*result);
    EXPECT_EQ(result.error().message, "request or response body error for url (" + server.url(path) + ")");
    EXPECT_TRUE(fs::is_empty(dir_));
  }
  // Each saved file is removed so the next case starts from an empty folder.
  for (const char* path : {"/same-twice", "/same-list", "/chunks-and-length", "/interim", "/moved"}) {
    SCOPED_TRACE(path);
    auto saved = fetch_to_download_folder(server.url(path), dir_, "report.pdf");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read_file(*saved), "abcde");
    fs::remove(*saved);
  }
}

TEST_F(DownloadHttp, AConnectionThatNeverCompletesEndsAtTheConnectLimit) {
  // A listener that never accepts, its queue filled: the kernel drops every
  // further handshake, so a connection to it never completes.
  const auto listener = test_support::bind_loopback(0);
  ::listen(listener.fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(listener.port));
  // These sockets stay open until after the fetch, so their pending handshakes keep the queue
  // full.
  std::vector<int> fillers;
  bool full = false;
  // Up to 16 nonblocking connects; one that completes at once or is answered within 300 ms still
  // fit in the queue, and the first left unanswered for 300 ms shows it is full.
  for (int i = 0; i < 16 && !full; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    full = ::poll(&p, 1, 300) == 0;  // still no answer to the handshake
  }
  ASSERT_TRUE(full) << "the listener's queue never filled";

  // Only the connect limit drops to 1 s, the stall limit is kept; the old limits come back before
  // any assertion, so a failing ASSERT cannot leave them changed for later tests.
  const shell::TransferLimits shipped = shell::transfer_limits();
  shell::set_transfer_limits({std::chrono::seconds(1), shipped.stall});
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/x";
  auto result = fetch_to_download_folder(url, dir_, "report.pdf");
  shell::set_transfer_limits(shipped);
  for (int fd : fillers) ::close(fd);
  ::close(listener.fd);

  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find(url), std::string::npos) << result.error().message;
  EXPECT_NE(result.error().message.find("stalled: no connection within 1 s"), std::string::npos)
      << result.error().message;
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(DownloadHttp, FileErrorsAreSystemTexts) {
  LoopbackServer server({{"/file", ok_reply("abc")}});
  // The target folder does not exist, so the error is the system's text for errno 2, not an HTTP
  // message.
  auto result = fetch_to_download_folder(server.url("/file"), dir_ / "gone", "a.txt");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "No such file or directory (os error 2)");
}

TEST(DownloadUrl, OnlyAbsoluteAddressesParse) {
  auto ok = wisp::parse_download_url("http://127.0.0.1:8080/a/b?c=d");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, "http://127.0.0.1:8080/a/b?c=d");
  // Each bad input must give a message starting with "invalid url"; rfind from position 0 tests
  // exactly that prefix.
  for (const std::string bad : {"", "report.pdf", "/files/report.pdf", "http://", "ht tp://x/"}) {
    auto result = wisp::parse_download_url(bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().message.rfind("invalid url", 0), 0u) << result.error().message;
  }
  // The length 11 keeps the NUL byte inside the string, and the address holding it must be
  // rejected.
  EXPECT_FALSE(wisp::parse_download_url(std::string("http://a/\0b", 11)));
}

}  // namespace
