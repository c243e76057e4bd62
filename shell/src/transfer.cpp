#include "shell/transfer.hpp"

#include <gio/gio.h>

#include <atomic>
#include <string_view>

namespace shell {
namespace {

std::atomic<long> g_connect_seconds{TransferLimits{}.connect.count()};
std::atomic<long> g_stall_seconds{TransferLimits{}.stall.count()};

std::string seconds_text(long ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// The proxy address libcurl takes for one of the resolver's answers: "" for
// a direct connection, nothing for a kind libcurl cannot use.
std::optional<std::string> curl_proxy(std::string_view answer) {
  const std::size_t colon = answer.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = answer.substr(0, colon);
  const std::string_view rest = answer.substr(colon);
  if (scheme == "direct") return std::string();
  if (scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a") {
    return std::string(answer);
  }
  // GLib lets a SOCKS 5 proxy resolve host names: so does "socks5h".
  if (scheme == "socks" || scheme == "socks5") return "socks5h" + std::string(rest);
  return std::nullopt;
}

}  // namespace

TransferLimits transfer_limits() {
  return {std::chrono::seconds(g_connect_seconds.load()), std::chrono::seconds(g_stall_seconds.load())};
}

void set_transfer_limits(TransferLimits limits) {
  g_connect_seconds.store(limits.connect.count());
  g_stall_seconds.store(limits.stall.count());
}

void TransferWatch::arm(CURL* handle, long connect_ms) {
  handle_ = handle;
  limits_ = transfer_limits();
  connect_ms_ = connect_ms > 0 ? connect_ms
                               : static_cast<long>(std::chrono::milliseconds(limits_.connect).count());
  seen_ = -1;
  last_byte_ = std::chrono::steady_clock::now();
  stalled_ = false;
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connect_ms_);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

int TransferWatch::on_progress(void* data, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto& w = *static_cast<TransferWatch*>(data);
  if (w.cancelled_ != nullptr && w.cancelled_->load()) return 1;
  // Bytes of any kind count: the request going out, the response's head, its body.
  long head = 0;
  curl_easy_getinfo(w.handle_, CURLINFO_HEADER_SIZE, &head);
  const curl_off_t seen = dlnow + ulnow + head;
  const auto now = std::chrono::steady_clock::now();
  if (seen != w.seen_) {
    w.seen_ = seen;
    w.last_byte_ = now;
    return 0;
  }
  if (now - w.last_byte_ >= w.limits_.stall) {
    w.stalled_ = true;
    return 1;
  }
  return 0;
}

std::optional<std::string> TransferWatch::stall_reason(CURLcode code) const {
  if (code == CURLE_ABORTED_BY_CALLBACK && stalled_) {
    return "stalled: no byte arrived for " +
           seconds_text(static_cast<long>(std::chrono::milliseconds(limits_.stall).count()));
  }
  // No overall limit is set, so a time-out is the connect limit.
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return "stalled: no connection within " + seconds_text(connect_ms_);
  }
  return std::nullopt;
}

Result<void> use_desktop_proxy(CURL* handle, const std::string& url) {
  g_autoptr(GError) error = nullptr;
  g_auto(GStrv) answers =
      g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (answers == nullptr) {
    return make_error(std::string("proxy lookup failed: ") +
                      (error != nullptr ? error->message : "no answer"));
  }
  for (gchar** answer = answers; *answer != nullptr; ++answer) {
    auto proxy = curl_proxy(*answer);
    if (!proxy) continue;
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
    // The resolver has already applied the hosts that bypass the proxy.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    return {};
  }
  return make_error("proxy lookup failed: no usable proxy among the desktop's answers");
}

}  // namespace shell
