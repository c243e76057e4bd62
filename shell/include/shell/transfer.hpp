#pragma once
// What every HTTP transfer of the shell and the application shares: owners
// of libcurl's objects, limits that keep a transfer from hanging for good,
// and the desktop's proxy.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace shell {

// Each of libcurl's objects goes back through libcurl's own function.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(char* text) const { curl_free(text); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlText = std::unique_ptr<char, CurlDeleter>;  // a text libcurl made

// The connection must be made within `connect`; a transfer is stopped when
// no byte has arrived for `stall`. There is no overall limit, so a large
// file on a slow link finishes.
struct TransferLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};
};

TransferLimits transfer_limits();
// Only test builds change the limits, before any transfer starts.
void set_transfer_limits(TransferLimits limits);

// Watches one libcurl transfer for the limits. `arm` before each
// curl_easy_perform; it installs the connect limit and a progress function
// (the handle's progress data points at this watch, so it must outlive the
// transfer).
class TransferWatch {
 public:
  // `cancelled`, when given, stops the transfer as soon as it becomes true.
  explicit TransferWatch(const std::atomic<bool>* cancelled = nullptr) : cancelled_(cancelled) {}

  // `connect_ms` > 0 replaces the connect limit for this transfer.
  void arm(CURL* handle, long connect_ms = 0);

  // After the transfer: why it ended by a limit ("stalled: no byte arrived
  // for 60 s", "stalled: no connection within 30 s"), or nothing.
  std::optional<std::string> stall_reason(CURLcode code) const;

 private:
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  const std::atomic<bool>* cancelled_;
  CURL* handle_ = nullptr;
  TransferLimits limits_;
  long connect_ms_ = 0;
  curl_off_t seen_ = -1;
  std::chrono::steady_clock::time_point last_byte_;
  bool stalled_ = false;
};

// Asks the desktop's proxy settings (GLib's proxy resolver: the desktop's
// settings, or the *_proxy environment) which proxy serves `url`, and sets
// it on `handle`; "direct" sets none, so libcurl's own reading of the
// environment plays no part. Blocking: call it on a worker thread. An error
// text when the lookup fails or answers no proxy libcurl can use.
Result<void> use_desktop_proxy(CURL* handle, const std::string& url);

}  // namespace shell
