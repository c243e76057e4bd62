#include "downloads/fetch.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "shell/transfer.hpp"
#include "downloads/partial_file.hpp"

namespace wisp {
namespace {

using shell::CurlHandle;
using shell::CurlText;
using shell::CurlUrl;

// Large reads keep the number of write calls low on fast links; memory per
// download stays bounded by this buffer.
constexpr long kReceiveBufferSize = 512 * 1024;
constexpr long kMaxRedirects = 10;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view reason_phrase(long code) {
  switch (code) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// What one transfer knows while it runs, shared with the callbacks.
struct Transfer {
  CURL* handle = nullptr;
  const std::filesystem::path* dir = nullptr;

  std::optional<std::string> location;  // of the redirect received
  bool answered = false;           // a response of this exchange has begun
  bool redirect = false;           // that response sends us elsewhere
  long status = 0;                 // that response's status
  bool status_refused = false;     // it was not 2xx
  std::optional<std::string> file_error;
  std::optional<PartialFile> file;

  bool open_file() {
    auto created = PartialFile::create(*dir);
    if (!created) {
      file_error = created.error().message;
      return false;
    }
    file.emplace(std::move(created).value());
    return true;
  }
};

// The last "Location" of the response being received, as libcurl holds it
// (trimmed of white space); not one of an interim or a proxy's response.
std::optional<std::string> location_of(CURL* handle) {
  curl_header* header = nullptr;
  if (curl_easy_header(handle, "Location", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  if (header->amount > 1 &&
      curl_easy_header(handle, "Location", header->amount - 1, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  return std::string(header->value);
}

// Whether the "Content-Length" fields of the response being received (not
// of an interim or a proxy's response) agree on one length: every instance
// a list of decimal numbers (digits only), all the same, that libcurl can
// count to.
// libcurl itself takes the first number of the last instance, so where the
// lengths disagree a file could be saved cut short, or with bytes that are
// not its own, and pass as whole.
bool lengths_agree(CURL* handle) {
  curl_header* header = nullptr;
  if (curl_easy_header(handle, "Content-Length", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return true;  // no length: chunks or the end of the connection end the body
  }
  std::optional<guint64> length;
  const size_t amount = header->amount;
  for (size_t i = 0; i < amount; ++i) {
    if (i > 0 && curl_easy_header(handle, "Content-Length", i, CURLH_HEADER, -1, &header) != CURLHE_OK) {
      return false;
    }
    g_auto(GStrv) elements = g_strsplit(header->value, ",", -1);
    for (char** element = elements; *element != nullptr; ++element) {
      g_strstrip(*element);
      if (**element == '\0') continue;  // an empty list element counts for nothing
      // Digits only: GLib's reader would skip a vertical tab and take a sign.
      const std::string_view digits(*element);
      guint64 value = 0;
      if (!std::all_of(digits.begin(), digits.end(), [](char c) { return g_ascii_isdigit(c); }) ||
          !g_ascii_string_to_unsigned(*element, 10, 0, G_MAXINT64, &value, nullptr) ||
          (length && *length != value)) {
        return false;
      }
      length = value;
    }
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) t.answered = true;  // a status line
  if (line != "\r\n" && line != "\n") return length;  // only the end of a head matters
  long code = 0;
  curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return length;  // interim response
  if (code >= 300 && code < 400 && (t.location = location_of(t.handle))) {
    t.redirect = true;
    return 0;  // ends this exchange; the next address is fetched anew
  }
  t.status = code;
  if (code < 200 || code >= 300) {
    t.status_refused = true;
    return 0;  // ends the transfer; the body is not wanted
  }
  if (!lengths_agree(t.handle)) return 0;  // ends the transfer: where the body ends is unknown
  if (!t.open_file()) return 0;
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t.file && !t.open_file()) return 0;
  if (auto written = t.file->write(data, length); !written) {
    t.file_error = written.error().message;
    return 0;
  }
  return length;
}

// Where a redirect from `from` to `location` (absolute or relative) leads,
// when that is an http or https address.
std::optional<std::string> redirect_target(const std::string& from, const std::string& location) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  CurlText owned(text);
  if (g_ascii_strncasecmp(text, "http://", 7) != 0 && g_ascii_strncasecmp(text, "https://", 8) != 0) {
    return std::nullopt;
  }
  return std::string(text);
}

shell::Error failure(std::string_view kind, const std::string& address,
                     const std::optional<std::string>& detail = std::nullopt) {
  std::string text = std::string(kind) + " for url (" + address + ")";
  if (detail) text += ": " + *detail;
  return shell::make_error(std::move(text));
}

}  // namespace

shell::Result<std::string> parse_download_url(std::string_view url) {
  init_curl_once();
  const std::string text(url);
  if (text.find('\0') != std::string::npos) {
    return shell::make_error("invalid url: the address holds a zero byte");
  }
  CurlUrl parsed(curl_url());
  if (!parsed) return shell::make_error("invalid url `" + text + "`: out of memory");
  // Any absolute address parses; which schemes are fetched is decided when sending.
  const CURLUcode rc =
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return shell::make_error("invalid url `" + text + "`: " + curl_url_strerror(rc));
  }
  char* normal = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &normal, 0) != CURLUE_OK || normal == nullptr) {
    return shell::make_error("invalid url `" + text + "`");
  }
  CurlText owned(normal);
  return std::string(normal);
}

shell::Result<std::string> fetch_to_download_folder(const std::string& url,
                                                     const std::filesystem::path& dir,
                                                     std::string_view name) {
  init_curl_once();
  CurlHandle handle(curl_easy_init());
  if (!handle) return shell::make_error("builder error: the HTTP client cannot be made");
  CURL* h = handle.get();

  Transfer t;
  t.handle = h;
  t.dir = &dir;
  shell::TransferWatch watch;

  // libcurl's defaults give the rest of what a download needs: "Accept: */*"
  // and no user agent. Redirects are followed here, one exchange each, so
  // that every address gets its own proxy from the desktop's settings.
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  std::string address = url;
  CURLcode rc = CURLE_OK;
  for (long redirects = 0;; ++redirects) {
    if (auto proxy = shell::use_desktop_proxy(h, address); !proxy) {
      return failure("error sending request", address, proxy.error().message);
    }
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    t.location.reset();
    t.redirect = false;
    t.answered = false;
    watch.arm(h);
    rc = curl_easy_perform(h);
    if (!t.redirect) break;
    auto next = redirect_target(address, *t.location);
    if (redirects == kMaxRedirects || !next) return failure("error following redirect", address);
    address = std::move(*next);
  }

  if (t.status_refused) {
    std::string text = "HTTP status " + std::to_string(t.status);
    if (const auto reason = reason_phrase(t.status); !reason.empty()) {
      text += ' ';
      text += reason;
    }
    return failure(text, address);
  }
  if (t.file_error) return shell::make_error(*t.file_error);
  if (rc != CURLE_OK) {
    // Once a response has begun to arrive, what fails is on its side: its
    // head (a length libcurl refuses, say) or its body.
    const char* kind = t.answered ? "request or response body error" : "error sending request";
    return failure(kind, address, watch.stall_reason(rc));
  }
  if (!t.file && !t.open_file()) return shell::make_error(*t.file_error);
  return std::move(*t.file).publish(name);
}

}  // namespace wisp
