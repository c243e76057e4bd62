// The http plugin: HTTP requests made natively for the page. Only addresses
// that the http scope of the call's grants (or the plugin's global scope)
// allows are fetched; with no scope entries every address is refused.
//
// A request goes through four commands: `fetch` checks and records it and
// answers its id, `fetch_send` performs it and answers status and headers,
// `fetch_read_body` answers the body and forgets the request, `fetch_cancel`
// stops and forgets it. Redirects are not followed: the page gets the
// redirect response itself, so no redirect can lead outside the scope.
//
// A request is sent once and its body handed over once, whole: a read that
// comes while the send is under way waits for its end, and a read before
// the send is refused.

#include "shell/plugins/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin_support.hpp"
#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/call_args.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "shell/runtime.hpp"
#include "shell/transfer.hpp"

namespace shell::http {
namespace {

using plugin_support::SharedResolver;
using Fields = std::vector<std::pair<std::string, std::string>>;

enum class Phase { Recorded, Sending, Sent };

struct Request {
  // Fixed by `fetch`.
  std::string method = "GET";
  std::string url;
  Fields headers;
  std::string body;
  bool has_body = false;
  long connect_timeout_ms = 0;
  std::atomic<bool> cancelled{false};
  // Under the lock of the requests' table.
  Phase phase = Phase::Recorded;
  SharedResolver reader;  // a body read waiting for the send to end
  // The response: the sending worker's alone until the phase is Sent.
  long status = 0;
  std::string status_text;
  Fields response_headers;
  std::string response_body;
};

// The requests by id. Shared with the sending workers, which may end after
// the plugin has gone.
struct Requests {
  std::mutex mutex;
  std::uint32_t next_rid = 0;
  std::map<std::uint64_t, std::shared_ptr<Request>> table;
};

bool has_line_break(const std::string& s) {
  return s.find_first_of("\r\n", 0) != std::string::npos || s.find('\0') != std::string::npos;
}

bool is_token(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// The http scope entries that apply to `call`: those of its grants, then the global ones.
void collect_scope(const Json& scope, std::vector<Json>& allow, std::vector<Json>& deny) {
  if (scope.is_array()) {
    for (const auto& e : scope) allow.push_back(e);
  } else if (scope.is_object()) {
    for (const char* key : {"allow", "deny"}) {
      auto it = scope.find(key);
      if (it == scope.end() || !it->is_array()) continue;
      auto& into = std::string_view(key) == "allow" ? allow : deny;
      for (const auto& e : *it) into.push_back(e);
    }
  }
}

bool entry_matches(const Json& entry, const std::string& url) {
  const Json* text = &entry;
  if (entry.is_object()) {
    auto it = entry.find("url");
    if (it == entry.end()) return false;
    text = &*it;
  }
  if (!text->is_string()) return false;
  auto pattern = UrlPattern::compile(text->get<std::string>());
  return pattern && pattern->matches(url);
}

bool allowed_by_scope(const App& app, const Invoke& call, const std::string& url) {
  const ResolvedAccess& resolved = app.context().access_authority.resolved();
  std::vector<Json> allow, deny;
  for (const CommandAccessEntry* entry : call.acl) {
    if (!entry || !entry->scope_ref) continue;
    auto it = resolved.scope_table.find(*entry->scope_ref);
    if (it != resolved.scope_table.end()) collect_scope(it->second, allow, deny);
  }
  if (auto it = resolved.global_scope_table.find("http"); it != resolved.global_scope_table.end()) {
    collect_scope(it->second, allow, deny);
  }
  for (const auto& e : deny) {
    if (entry_matches(e, url)) return false;
  }
  for (const auto& e : allow) {
    if (entry_matches(e, url)) return true;
  }
  return false;
}

size_t write_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Request*>(user)->response_body.append(data, size * n);
  return size * n;
}

// Takes each line of a response head as it came. A status line begins a
// response (an interim one, a proxy's answer to CONNECT, the final one):
// its reason phrase and its fields replace those of any response before.
// Trailers follow the final head. A field's value is the rest of its line
// after the colon and the white space that follows it, as the response
// holds it, without the line end; a line that begins with white space
// continues the one before (an old folded field) and is not a field.
size_t read_head_line(char* data, size_t size, size_t n, void* user) {
  auto& r = *static_cast<Request*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    r.status_text = b == std::string_view::npos ? "" : line.substr(b + 1);
    r.response_headers.clear();
  } else if (const std::size_t colon = line.find(':');
             colon != std::string_view::npos && line[0] != ' ' && line[0] != '\t') {
    std::string_view value = line.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    r.response_headers.emplace_back(line.substr(0, colon), value);
  }
  return size * n;
}

// Performs the request (on a worker thread).
Result<void> perform(Request& r) {
  // The header list outlives the handle that points at it.
  CurlList headers;
  for (const auto& [name, value] : r.headers) {
    curl_slist* longer = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!longer) return make_error("cannot start an HTTP request");
    (void)headers.release();
    headers.reset(longer);
  }
  CurlHandle handle(curl_easy_init());
  if (!handle) return make_error("cannot start an HTTP request");
  CURL* curl = handle.get();
  if (auto proxy = use_desktop_proxy(curl, r.url); !proxy) return proxy.error();
  curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (r.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET" || r.has_body) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (r.has_body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_head_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
  TransferWatch watch(&r.cancelled);
  watch.arm(curl, r.connect_timeout_ms);
  CURLcode code = curl_easy_perform(curl);
  if (r.cancelled) return make_error("request cancelled");
  if (auto stalled = watch.stall_reason(code)) return make_error(r.url + ": " + *stalled);
  if (code != CURLE_OK) return make_error(curl_easy_strerror(code));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  return {};
}

Json pairs_json(const Fields& pairs) {
  Json out = Json::array();
  for (const auto& [k, v] : pairs) out.push_back({k, v});
  return out;
}

Json bytes_json(const std::string& bytes) {
  Json out = Json::array();
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

// Sends `r` on a worker and answers `sender` with its head, then a body read
// that waited for it with the body.
void send(std::shared_ptr<Requests> requests, std::uint64_t rid, std::shared_ptr<Request> r,
          SharedResolver sender) {
  spawn([requests = std::move(requests), rid, r = std::move(r), sender = std::move(sender)] {
    auto performed = perform(*r);
    SharedResolver reader;
    std::string body;
    {
      std::lock_guard lock(requests->mutex);
      reader = std::move(r->reader);
      r->phase = Phase::Sent;
      if (!performed || reader) {
        requests->table.erase(rid);
        body = std::move(r->response_body);
      }
    }
    if (!performed) {
      sender->reject(performed.error().message);
      if (reader) reader->reject(performed.error().message);
      return;
    }
    sender->resolve({{"status", r->status},
                     {"statusText", r->status_text},
                     {"headers", pairs_json(r->response_headers)},
                     {"url", r->url},
                     {"rid", rid}});
    if (reader) reader->resolve(bytes_json(body));
  });
}

// Reads the `clientConfig` argument of `fetch` into `r`.
Result<void> read_config(const CallArgs& args, Request& r) {
  auto config = args.required<CallArgs>("clientConfig");
  if (!config) return config.error();
  auto url = config->required<std::string>("url");
  if (!url) return url.error();
  r.url = std::move(*url);
  auto method = config->optional<std::string>("method");
  if (!method) return method.error();
  if (*method) {
    if (!is_token(**method)) return config->invalid("method", "an HTTP method");
    r.method = std::move(**method);
  }
  if (const Json* headers = config->value("headers")) {
    const Json& h = *headers;
    if (!h.is_array()) return config->invalid("headers", "a list of [name, value] pairs");
    for (const auto& pair : h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string() ||
          !is_token(pair[0].get<std::string>()) || has_line_break(pair[1].get<std::string>())) {
        return config->invalid("headers", "a list of [name, value] pairs");
      }
      r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (const Json* data = config->value("data")) {
    const Json& d = *data;
    r.has_body = true;
    if (d.is_string()) {
      r.body = d.get<std::string>();
    } else if (d.is_array()) {
      for (const auto& b : d) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return config->invalid("data", "bytes or a text");
        r.body.push_back(static_cast<char>(b.get<std::uint64_t>()));
      }
    } else {
      return config->invalid("data", "bytes or a text");
    }
  }
  auto timeout = config->optional<std::uint64_t>("connectTimeout");
  if (!timeout) return timeout.error();
  if (*timeout) r.connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(**timeout, 3600000));
  return {};
}

class HttpPlugin : public Plugin {
 public:
  std::string name() const override { return "http"; }

  bool on_command(App& app, std::string_view command, Invoke& call) override {
    CallArgs args(call);
    if (command == "fetch") {
      auto r = std::make_shared<Request>();
      if (auto read = read_config(args, *r); !read) {
        call.resolver.reject(read.error().message);
        return true;
      }
      if (!allowed_by_scope(app, call, r->url)) {
        call.resolver.reject("url not allowed on the configured scope: " + r->url);
        return true;
      }
      std::lock_guard lock(requests_->mutex);
      std::uint32_t rid = ++requests_->next_rid;
      requests_->table[rid] = r;
      call.resolver.resolve(rid);
      return true;
    }
    if (command != "fetch_send" && command != "fetch_read_body" && command != "fetch_cancel") {
      return false;
    }
    auto read_rid = args.required<std::uint64_t>("rid");
    if (!read_rid) {
      call.resolver.reject(read_rid.error().message);
      return true;
    }
    const std::uint64_t rid = *read_rid;
    const std::string name = "request " + std::to_string(rid);
    std::lock_guard lock(requests_->mutex);
    auto it = requests_->table.find(rid);
    if (it == requests_->table.end()) {
      call.resolver.reject("no request with id " + std::to_string(rid));
      return true;
    }
    Request& r = *it->second;
    if (command == "fetch_cancel") {
      r.cancelled = true;
      requests_->table.erase(it);
      call.resolver.resolve(nullptr);
    } else if (command == "fetch_send") {
      if (r.phase != Phase::Recorded) {
        call.resolver.reject(name + " was already sent");
        return true;
      }
      r.phase = Phase::Sending;
      send(requests_, rid, it->second, plugin_support::take_resolver(call));
    } else if (r.phase == Phase::Recorded) {
      call.resolver.reject(name + " has not been sent: its body is read after the send");
    } else if (r.phase == Phase::Sending) {
      if (r.reader) {
        call.resolver.reject("the body of " + name + " is already being read");
      } else {
        r.reader = plugin_support::take_resolver(call);  // answered when the send ends
      }
    } else {
      call.resolver.resolve(bytes_json(r.response_body));
      requests_->table.erase(it);
    }
    return true;
  }

 private:
  std::shared_ptr<Requests> requests_ = std::make_shared<Requests>();
};

}  // namespace

std::unique_ptr<Plugin> plugin_new() { return std::make_unique<HttpPlugin>(); }

}  // namespace shell::http
