// URL patterns of the access rules: constructor strings of the form
//   protocol "://" host [":" port] [path] ["?" query] ["#" fragment]
// where "*" matches any run of characters within one component. Anything
// beyond that subset is refused when the pattern is compiled, so that a rule
// never matches more than its author could read from it.

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/acl.hpp"

namespace shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The port a scheme uses when an address names none; nothing for other schemes.
std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80u;
  if (scheme == "https" || scheme == "wss") return 443u;
  if (scheme == "ftp") return 21u;
  return std::nullopt;
}

// "*" matches any run of characters (also none); every other byte itself.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Error pattern_error(std::string_view text, std::string_view why) {
  return make_error("invalid URL pattern \"" + std::string(text) + "\": " + std::string(why));
}

// Characters that would mean groups, modifiers, escapes or named parts in the
// full pattern syntax, which these rules do not support.
constexpr std::string_view kUnsupported = "(){}+\\";

bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  if (has_control_or_space(text)) return pattern_error(text, "white space or control character");

  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return pattern_error(text, "missing \"://\"");

  UrlPattern out;
  out.text_ = std::string(text);

  // Protocol: letters, digits, "+", "-", "." as in a scheme, or "*".
  const std::string_view protocol = text.substr(0, sep);
  if (protocol.empty()) return pattern_error(text, "empty protocol");
  for (unsigned char c : protocol) {
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '*'))
      return pattern_error(text, "unsupported character in protocol");
  }
  out.protocol = lower(protocol);

  std::string_view rest = text.substr(sep + 3);

  // Fragment and query come off the end first: "#" ends the query, "?" the path.
  std::optional<std::string_view> hash, search;
  if (auto at = rest.find('#'); at != std::string_view::npos) {
    hash = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  if (auto at = rest.find('?'); at != std::string_view::npos) {
    search = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }

  std::string_view authority = rest, path;
  if (auto at = rest.find('/'); at != std::string_view::npos) {
    authority = rest.substr(0, at);
    path = rest.substr(at);
  }

  // Host and port.
  std::string_view host = authority, port;
  bool has_port = false;
  if (auto at = authority.find(':'); at != std::string_view::npos) {
    host = authority.substr(0, at);
    port = authority.substr(at + 1);
    has_port = true;
  }
  if (host.empty()) return pattern_error(text, "empty host");
  for (char c : host) {
    if (kUnsupported.find(c) != std::string_view::npos || c == '@' || c == '[' || c == ']' ||
        c == ':' || c == '?' || c == '#' || c == '%')
      return pattern_error(text, "unsupported character in host");
  }
  out.hostname = lower(host);

  if (has_port) {
    if (port.empty()) return pattern_error(text, "empty port after \":\"");
    if (port == "*") {
      out.port = "*";
    } else {
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return pattern_error(text, "port is neither a number nor \"*\"");
      const unsigned number = static_cast<unsigned>(std::stoul(std::string(port)));
      if (number > 65535) return pattern_error(text, "port out of range");
      // A scheme's default port written out is the same as no port at all.
      const auto fallback = default_port(out.protocol);
      out.port = (fallback && *fallback == number) ? std::string() : std::to_string(number);
    }
  }  // else: empty, which matches only the protocol's default port.

  auto check_part = [&](std::string_view part, std::string_view name) -> std::optional<Error> {
    for (char c : part) {
      if (kUnsupported.find(c) != std::string_view::npos || c == ':' || c == '?')
        return pattern_error(text, "unsupported syntax in " + std::string(name));
    }
    return std::nullopt;
  };
  if (auto err = check_part(path, "path")) return *err;
  if (search)
    if (auto err = check_part(*search, "query")) return *err;
  if (hash)
    if (auto err = check_part(*hash, "fragment")) return *err;

  out.pathname = (path.empty() || path == "/") ? "*" : std::string(path);
  out.search = (!search || search->empty()) ? "*" : std::string(*search);
  out.hash = (!hash || hash->empty()) ? "*" : std::string(*hash);
  return out;
}

bool UrlPattern::matches(std::string_view url) const {
  if (url.find('\0') != std::string_view::npos) return false;
  GError* raw_error = nullptr;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, &raw_error), &g_uri_unref);
  if (raw_error) g_error_free(raw_error);
  if (!uri) return false;

  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (!scheme || !host) return false;
  const std::string url_scheme = lower(scheme);
  // Only file addresses may have an empty host; any other such address is malformed.
  if (*host == '\0' && url_scheme != "file") return false;

  // An address on its scheme's default port has an empty port, as the pattern does.
  std::string url_port;
  const int number = g_uri_get_port(uri.get());
  const auto fallback = default_port(url_scheme);
  if (number >= 0 && !(fallback && static_cast<unsigned>(number) == *fallback)) url_port = std::to_string(number);

  const char* path = g_uri_get_path(uri.get());
  const char* query = g_uri_get_query(uri.get());
  const char* fragment = g_uri_get_fragment(uri.get());
  std::string url_path = path ? path : "";
  if (url_path.empty()) url_path = "/";

  return wildcard_match(protocol, url_scheme) && wildcard_match(hostname, lower(host)) &&
         wildcard_match(port, url_port) && wildcard_match(pathname, url_path) &&
         wildcard_match(search, query ? query : "") && wildcard_match(hash, fragment ? fragment : "");
}

}  // namespace shell
