// The http plugin: HTTP requests made natively for the page. Only addresses
// that the http scope of the call's grants (or the plugin's global scope)
// allows are fetched; with no scope entries every address is refused.
//
// A request goes through four commands: `fetch` checks and records it and
// answers its id, `fetch_send` performs it and answers status and headers,
// `fetch_read_body` answers the body and forgets the request, `fetch_cancel`
// stops and forgets it. Redirects are not followed: the page gets the
// redirect response itself, so no redirect can lead outside the scope.

#include "shell/plugins/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin_support.hpp"
#include "shell/result.hpp"
#include "shell/transfer.hpp"

namespace shell::http {
namespace {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool has_body = false;
  long connect_timeout_ms = 0;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> sent{false};
  // The response.
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> response_headers;
  std::string response_body;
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

// Keeps the reason phrase of each status line: the last one is the final
// response's (after interim responses and a proxy's answer to CONNECT).
// libcurl keeps every field of a response, but not this text.
size_t read_status_line(char* data, size_t size, size_t n, void* user) {
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    static_cast<Request*>(user)->status_text = b == std::string_view::npos ? "" : line.substr(b + 1);
  }
  return size * n;
}

// The fields of the final response and its trailers, in the order received,
// as libcurl holds them.
std::vector<std::pair<std::string, std::string>> response_fields(CURL* curl) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (curl_header* h = nullptr; (h = curl_easy_nextheader(curl, CURLH_HEADER | CURLH_TRAILER, -1, h));) {
    fields.emplace_back(h->name, h->value);
  }
  return fields;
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
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_status_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
  TransferWatch watch(&r.cancelled);
  watch.arm(curl, r.connect_timeout_ms);
  CURLcode code = curl_easy_perform(curl);
  if (r.cancelled) return make_error("request cancelled");
  if (auto stalled = watch.stall_reason(code)) return make_error(r.url + ": " + *stalled);
  if (code != CURLE_OK) return make_error(curl_easy_strerror(code));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  r.response_headers = response_fields(curl);
  return {};
}

Json pairs_json(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Json out = Json::array();
  for (const auto& [k, v] : pairs) out.push_back({k, v});
  return out;
}

// Reads the `clientConfig` argument of `fetch` into `r`.
Result<void> read_config(const Json& args, Request& r) {
  auto config_it = args.find("clientConfig");
  if (config_it == args.end() || !config_it->is_object()) return make_error("expected an object");
  const Json& c = *config_it;
  auto url = c.find("url");
  if (url == c.end() || !url->is_string()) return make_error("`url` must be a text");
  r.url = url->get<std::string>();
  if (auto m = c.find("method"); m != c.end() && !m->is_null()) {
    if (!m->is_string() || !is_token(m->get<std::string>())) return make_error("`method` must be an HTTP method");
    r.method = m->get<std::string>();
  }
  if (auto h = c.find("headers"); h != c.end() && !h->is_null()) {
    if (!h->is_array()) return make_error("`headers` must be a list of [name, value] pairs");
    for (const auto& pair : *h) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string() ||
          !is_token(pair[0].get<std::string>()) || has_line_break(pair[1].get<std::string>())) {
        return make_error("`headers` must be a list of [name, value] pairs");
      }
      r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  if (auto d = c.find("data"); d != c.end() && !d->is_null()) {
    r.has_body = true;
    if (d->is_string()) {
      r.body = d->get<std::string>();
    } else if (d->is_array()) {
      for (const auto& b : *d) {
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return make_error("`data` must be bytes or a text");
        r.body.push_back(static_cast<char>(b.get<std::uint64_t>()));
      }
    } else {
      return make_error("`data` must be bytes or a text");
    }
  }
  if (auto t = c.find("connectTimeout"); t != c.end() && !t->is_null()) {
    if (!t->is_number_unsigned()) return make_error("`connectTimeout` must be milliseconds");
    r.connect_timeout_ms = static_cast<long>(std::min<std::uint64_t>(t->get<std::uint64_t>(), 3600000));
  }
  return {};
}

class HttpPlugin : public Plugin {
 public:
  std::string name() const override { return "http"; }

  bool on_command(App& app, std::string_view command, Invoke& call) override {
    const Json& args = plugin_support::json_args(call);
    std::string cmd(command);
    if (command == "fetch") {
      auto r = std::make_shared<Request>();
      if (auto read = read_config(args, *r); !read) {
        call.resolver.reject(invalid_args_text("clientConfig", cmd, read.error().message));
        return true;
      }
      if (!allowed_by_scope(app, call, r->url)) {
        call.resolver.reject("url not allowed on the configured scope: " + r->url);
        return true;
      }
      std::lock_guard lock(mutex_);
      std::uint32_t rid = ++next_rid_;
      requests_[rid] = r;
      call.resolver.resolve(rid);
      return true;
    }
    if (command != "fetch_send" && command != "fetch_read_body" && command != "fetch_cancel") {
      return false;
    }
    auto rid_it = args.find("rid");
    if (rid_it == args.end() || !rid_it->is_number_unsigned()) {
      call.resolver.reject(invalid_args_text("rid", cmd, "expected a request id"));
      return true;
    }
    auto rid = rid_it->get<std::uint64_t>();
    std::shared_ptr<Request> r;
    {
      std::lock_guard lock(mutex_);
      auto it = requests_.find(rid);
      if (it != requests_.end()) r = it->second;
      if (r && command != "fetch_send") requests_.erase(it);
    }
    if (!r) {
      call.resolver.reject("no request with id " + std::to_string(rid));
      return true;
    }
    if (command == "fetch_cancel") {
      r->cancelled = true;
      call.resolver.resolve(nullptr);
    } else if (command == "fetch_read_body") {
      Json bytes = Json::array();
      for (unsigned char c : r->response_body) bytes.push_back(c);
      call.resolver.resolve(std::move(bytes));
    } else if (r->sent.exchange(true)) {
      call.resolver.reject("request " + std::to_string(rid) + " was already sent");
    } else {
      auto resolver = plugin_support::take_resolver(call);
      spawn([this, r, rid, resolver] {
        if (auto performed = perform(*r); !performed) {
          {
            std::lock_guard lock(mutex_);
            requests_.erase(rid);
          }
          resolver->reject(performed.error().message);
          return;
        }
        resolver->resolve({{"status", r->status},
                           {"statusText", r->status_text},
                           {"headers", pairs_json(r->response_headers)},
                           {"url", r->url},
                           {"rid", rid}});
      });
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::uint32_t next_rid_ = 0;
  std::map<std::uint64_t, std::shared_ptr<Request>> requests_;
};

}  // namespace

std::unique_ptr<Plugin> plugin_new() { return std::make_unique<HttpPlugin>(); }

}  // namespace shell::http
