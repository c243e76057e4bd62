// The HTTP transfer of a download against a real server on loopback: the body
// lands in a new file under a free name, and every failure leaves no file
// and says what failed.

#include "downloads/fetch.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/fd.hpp"
#include "shell/transfer.hpp"
#include "tests/support/files.hpp"
#include "tests/support/loopback.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using test_support::read_file;
using wisp::fetch_to_download_folder;

namespace {

// A server that answers each request with the reply given for its target,
// or with an empty 500 reply, and closes the connection.
test_support::LoopbackServer replying(std::map<std::string, std::string> replies) {
  // Each connection reads one request and answers from the map by its target; replies is moved
  // into the lambda, so the server owns its own copy.
  return test_support::LoopbackServer([replies = std::move(replies)](test_support::Connection& connection) {
    const auto request = connection.read_request();
    // When no request could be read, nothing is sent and the handler just returns.
    if (!request) return;
    auto reply = replies.find(request->target);
    // A target with no entry gets an empty 500 reply.
    connection.send(reply != replies.end() ? reply->second
                                           : "HTTP/1.1 500 Internal Server Error\r\n"
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n");
  });
}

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

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    // 3 * 1024 * 1024 + 17 is 3145745 bytes; each byte is computed from its index, so a cut,
    // shifted or reordered body no longer compares equal.
    body_.resize(3 * 1024 * 1024 + 17);
    for (std::size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>((i * 7919) >> 3);
  }
  // Fetches `url` into the folder, which fails with `error` and leaves no file.
  void expect_failure(const std::string& url, const std::string& error) {
    // Every failure is checked three ways: the result is an error, its text matches exactly, and
    // the folder holds nothing.
    auto result = fetch_to_download_folder(url, dir_, "report.pdf");
    ASSERT_FALSE(result) << read_file(*result);
    EXPECT_EQ(result.error().message, error);
    EXPECT_TRUE(fs::is_empty(dir_));
  }

  test_support::TempDir temp_;
  // Valid only because temp_ is declared, and so constructed, before this reference.
  const fs::path& dir_ = temp_.path();
  std::string body_;
};

TEST_F(Fetch, BodyLandsUnderAFreeName) {
  const auto server = replying({
      {"/file", ok_reply(body_)},
      {"/empty", ok_reply("")},
      {"/moved", redirect_reply("/file")},
  });

  auto first = fetch_to_download_folder(server.url("/file"), dir_, "report.pdf");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, (dir_ / "report.pdf").string());
  EXPECT_TRUE(read_file(*first) == body_);

  // report.pdf already exists from the first fetch, so this one through the redirect lands as
  // report-1.pdf with the full body.
  auto second = fetch_to_download_folder(server.url("/moved"), dir_, "report.pdf");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, (dir_ / "report-1.pdf").string());
  EXPECT_TRUE(read_file(*second) == body_);

  auto empty = fetch_to_download_folder(server.url("/empty"), dir_, "empty.txt");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

// Only the final head's Location counts: the 100 Continue's is skipped, names match in any case,
// and the last of the 301's two wins once the tab and spaces around "/file" are trimmed.
TEST_F(Fetch, RedirectsFollowTheLastLocationOfTheFinalHead) {
  const auto server = replying({
      {"/file", ok_reply(body_)},
      {"/moved", "HTTP/1.1 100 Continue\r\nLocation: /nowhere\r\n\r\n"
                 "HTTP/1.1 301 Moved Permanently\r\nLOCATION: /nowhere\r\nlocation: \t/file  \r\n"
                 "Content-Length: 0\r\n\r\n"},
  });
  auto saved = fetch_to_download_folder(server.url("/moved"), dir_, "report.pdf");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(read_file(*saved) == body_);
}

TEST_F(Fetch, FailuresLeaveNoFileAndNameTheirKind) {
  // A port that was just free: nothing listens there.
  const std::string refused = test_support::LoopbackSocket().url("/x");

  const auto server = replying({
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    expect_failure(c.url, c.error);
  }

  // A redirect to a scheme that is not fetched also fails without a file.
  EXPECT_FALSE(fetch_to_download_folder(server.url("/to-file-scheme"), dir_, "a"));
  EXPECT_TRUE(fs::is_empty(dir_));

  // Any 2xx status is a success.
  auto odd = fetch_to_download_folder(server.url("/odd"), dir_, "odd.txt");
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ(read_file(*odd), "ok");
}

TEST_F(Fetch, ABodyIsSavedOnlyWhenItsEndIsKnown) {
  // The whole body is "abcde", and the server closes after each reply. Only
  // the final response's framing counts, not an interim's or a redirect's.
  const std::string close = "Connection: close\r\n\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n" + close;
  // A complete reply "abcde" after these header fields.
  const auto ok_after = [&](const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + close + "abcde"; };
  struct Case {
    std::string path;
    std::string reply;
    bool saved;  // else: a body error
  };
  // Lengths that differ, are signed, empty, a lone comma, too large, folded, or have a non-digit
  // after a vertical tab all fail, as do a head without its blank line and cut chunks; equal
  // repeats, chunked framing over a length, and lengths in a 103 or 302 are saved.
  const Case cases[] = {
      {"/lengths-3-5", ok_after("Content-Length: 3\r\nContent-Length: 5\r\n"), false},
      {"/lengths-5-3", ok_after("Content-Length: 5\r\nContent-Length: 3\r\n"), false},
      {"/list-3-5", ok_after("Content-Length: 3, 5\r\n"), false},
      {"/lengths-5-and-5-3", ok_after("Content-Length: 5\r\nContent-Length: 5,3\r\n"), false},
      {"/not-a-number", ok_after("Content-Length: 3x\r\n"), false},
      {"/signed", ok_after("Content-Length: +3\r\n"), false},
      {"/negative", ok_after("Content-Length: -1\r\n"), false},
      {"/empty", ok_after("Content-Length:\r\n"), false},
      {"/lone-comma", ok_after("Content-Length: ,\r\n"), false},
      // libcurl takes the first number; a later element must be digits as well.
      {"/tab-1", ok_after("Content-Length: 1,\v1\r\n"), false},
      {"/tab-space-3", ok_after("Content-Length: 3,\v 3\r\n"), false},
      {"/tab-signed-3", ok_after("Content-Length: 3,\v+3\r\n"), false},
      {"/signed-in-list", ok_after("Content-Length: 3, +3\r\n"), false},
      {"/head-cut", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false},
      {"/beyond-counting", ok_after("Content-Length: 99999999999999999999\r\n"), false},
      {"/folded", ok_after("Content-Length: 3\r\n 5\r\n"), false},
      {"/chunks-cut", "HTTP/1.1 200 OK\r\n" + chunked + "5\r\nabc", false},
      {"/same-twice", ok_after("Content-Length: 5\r\nContent-Length: 5\r\n"), true},
      {"/same-list", ok_after("Content-Length: 5, 05,5\r\n"), true},
      {"/chunks-and-length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n" + chunked + "5\r\nabcde\r\n0\r\n\r\n", true},
      {"/interim", "HTTP/1.1 103 Early Hints\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n" +
                       ok_after("Content-Length: 5\r\n"),
       true},
      {"/moved", "HTTP/1.1 302 Found\r\nLocation: /interim\r\nContent-Length: 3\r\nContent-Length: 0\r\n\r\n", true},
  };
  // The server's map is built from the cases, so each path's reply is written once beside its
  // expected outcome.
  std::map<std::string, std::string> replies;
  for (const Case& c : cases) replies[c.path] = c.reply;
  const auto server = replying(std::move(replies));

  // A response arrived, so what failed is on its side, wherever libcurl or
  // the transfer found the fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (!c.saved) {
      expect_failure(server.url(c.path), "request or response body error for url (" + server.url(c.path) + ")");
      continue;
    }
    auto saved = fetch_to_download_folder(server.url(c.path), dir_, "report.pdf");
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read_file(*saved), "abcde");
    // Removing the file empties the folder again for the next case.
    fs::remove(*saved);
  }
}

TEST_F(Fetch, AConnectionThatNeverCompletesEndsAtTheConnectLimit) {
  // A listener that never accepts, its queue filled: the kernel drops every
  // further handshake, so a connection to it never completes.
  test_support::LoopbackSocket listener;
  // Listening with a backlog of 0 and never accepting lets a few handshakes queue up and then no
  // more.
  listener.listen(0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
  // The fillers stay open until after the fetch, so their pending handshakes keep the queue full.
  std::vector<shell::Fd> fillers;
  bool full = false;
  // Up to 16 nonblocking connects; one that completes at once or is answered within 300 ms still
  // fit, and the first left unanswered for 300 ms shows the queue is full.
  for (int i = 0; i < 16 && !full; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers.emplace_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    full = ::poll(&p, 1, 300) == 0;  // still no answer to the handshake
  }
  ASSERT_TRUE(full) << "the listener's queue never filled";

  const shell::TransferLimits shipped = shell::transfer_limits();
  // Only the connect limit drops to 1 s, the stall limit is kept; the old limits return before any
  // assertion, so a failing ASSERT cannot leave them changed.
  shell::set_transfer_limits({std::chrono::seconds(1), shipped.stall});
  const std::string url = listener.url("/x");
  auto result = fetch_to_download_folder(url, dir_, "report.pdf");
  shell::set_transfer_limits(shipped);
  fillers.clear();

  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find(url), std::string::npos) << result.error().message;
  EXPECT_NE(result.error().message.find("stalled: no connection within 1 s"), std::string::npos)
      << result.error().message;
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Fetch, FileErrorsAreSystemTexts) {
  const auto server = replying({{"/file", ok_reply("abc")}});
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
  // The length 11 keeps the NUL byte inside the string, and an address holding it must be
  // rejected.
  EXPECT_FALSE(wisp::parse_download_url(std::string("http://a/\0b", 11)));
}

}  // namespace
