// URL patterns of the access rules: constructor strings of the form
//   protocol "://" host [":" port] [path] ["?" query] ["#" fragment]
// where "*" matches any run of characters within one component. Anything
// beyond that subset is refused when the pattern is compiled, so that a rule
// never matches more than its author could read from it.

#include <glib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "shell/acl.hpp"
#include "star_match.hpp"

namespace shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return g_ascii_tolower(c); });
  return out;
}

// The port a scheme uses when an address names none; nothing for other schemes.
std::optional<unsigned> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80u;
  if (scheme == "https" || scheme == "wss") return 443u;
  if (scheme == "ftp") return 21u;
  return std::nullopt;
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

// The number of a port written as one to five digits; nothing for other text.
std::optional<unsigned> port_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return g_ascii_isdigit(c); })) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(std::string(digits)));
}

// A port as addresses and patterns are compared: a scheme's default port is
// the same as no port at all.
std::string port_text(std::string_view scheme, unsigned number) {
  const auto fallback = default_port(scheme);
  return (fallback && *fallback == number) ? std::string() : std::to_string(number);
}

// The parts of a page's address as the browser reads them: scheme, host and
// port from the address; path, query and fragment as they stand, whatever
// their text (a "%" without two hex digits included).
struct AddressParts {
  std::string scheme, host, port, path, query, fragment;
};

bool is_scheme(std::string_view text) {
  if (text.empty() || !g_ascii_isalpha(text[0])) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// Nothing for an address without a host part, and for one the browser reads
// differently from its text: a backslash before the path (read as a slash),
// a bracketed host, or a host with escapes or blanks.
std::optional<AddressParts> read_address(std::string_view url) {
  if (has_control_or_space(url)) return std::nullopt;
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;
  AddressParts out;
  out.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  const std::size_t authority_end = rest.find_first_of("/?#\\");
  if (authority_end != std::string_view::npos && rest[authority_end] == '\\') return std::nullopt;
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (auto port_at = authority.rfind(':'); port_at != std::string_view::npos) {
    host = authority.substr(0, port_at);
    const std::string_view digits = authority.substr(port_at + 1);
    if (!digits.empty()) {
      const auto number = port_number(digits);
      if (!number || *number > 65535) return std::nullopt;
      out.port = port_text(out.scheme, *number);
    }
  }
  if (host.find_first_of("[]%:") != std::string_view::npos) return std::nullopt;
  // Only file addresses may have an empty host; any other such address is malformed.
  if (host.empty() && out.scheme != "file") return std::nullopt;
  out.host = lower(host);

  std::string_view path = rest;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    out.fragment = std::string(rest.substr(hash + 1));
    path = rest.substr(0, hash);
  }
  if (auto query = path.find('?'); query != std::string_view::npos) {
    out.query = std::string(path.substr(query + 1));
    path = path.substr(0, query);
  }
  out.path = path.empty() ? "/" : std::string(path);
  return out;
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
  for (char c : protocol) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '.' || c == '*'))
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
      const auto number = port_number(port);
      if (!number) return pattern_error(text, "port is neither a number nor \"*\"");
      if (*number > 65535) return pattern_error(text, "port out of range");
      out.port = port_text(out.protocol, *number);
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
  const auto parts = read_address(url);
  if (!parts) return false;
  return star_match(protocol, parts->scheme) && star_match(hostname, parts->host) &&
         star_match(port, parts->port) && star_match(pathname, parts->path) &&
         star_match(search, parts->query) && star_match(hash, parts->fragment);
}

}  // namespace shell
