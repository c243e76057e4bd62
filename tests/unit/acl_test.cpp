// URL patterns, label globs and the access authority of the shell.

#include "shell/acl.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using shell::AccessAuthority;
using shell::CallOrigin;
using shell::CommandAccessEntry;
using shell::GlobPattern;
using shell::UrlPattern;

UrlPattern url_pattern(const std::string& text) {
  auto compiled = UrlPattern::compile(text);
  EXPECT_TRUE(compiled.ok()) << text << ": " << (compiled.ok() ? "" : compiled.error().message);
  return compiled.ok() ? std::move(compiled).value() : UrlPattern{};
}

TEST(UrlPatternCompile, FillsLeftOutParts) {
  struct Case {
    const char* text;
    const char* protocol;
    const char* hostname;
    const char* port;
    const char* pathname;
    const char* search;
    const char* hash;
  };
  const Case cases[] = {
      {"https://*.*", "https", "*.*", "", "*", "*", "*"},
      {"https://Desk.Example.COM:466", "https", "desk.example.com", "466", "*", "*", "*"},
      {"https://a.example:443", "https", "a.example", "", "*", "*", "*"},
      {"http://a.example:80/", "http", "a.example", "", "*", "*", "*"},
      {"http://a.example:443", "http", "a.example", "443", "*", "*", "*"},
      {"https://*:*", "https", "*", "*", "*", "*", "*"},
      {"https://a.example/api/*?", "https", "a.example", "", "/api/*", "*", "*"},
      {"https://a.example/p?x=1#", "https", "a.example", "", "/p", "x=1", "*"},
      {"HTTPS://a.example:0466/p?q#top", "https", "a.example", "466", "/p", "q", "top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const UrlPattern p = url_pattern(c.text);
    EXPECT_EQ(p.text(), c.text);
    EXPECT_EQ(p.protocol, c.protocol);
    EXPECT_EQ(p.hostname, c.hostname);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.pathname, c.pathname);
    EXPECT_EQ(p.search, c.search);
    EXPECT_EQ(p.hash, c.hash);
  }
}

TEST(UrlPatternCompile, RefusesWhatItDoesNotSupport) {
  const char* refused[] = {
      "",
      "*.example.com",                 // no "://"
      "https//a.example",              // no "://"
      "://a.example",                  // empty protocol
      "https://",                      // empty host
      "https://:466",                  // empty host
      "https:///path",                 // empty host
      "https://a.example:",            // empty port
      "https://a.example:abc",         // port not a number
      "https://a.example:4*",          // partly wild port
      "https://a.example:70000",       // port out of range
      "https://user@a.example",        // user info
      "https://[::1]:466",             // bracketed address
      "https://(a|b).example",         // group in host
      "https://a.example/(.*)",        // regex group in path
      "https://a.example/:id",         // named group in path
      "https://a.example/{x}?",        // group with modifier
      "https://a.example/x+",          // modifier
      "https://a.example/p?a?b",       // "?" inside the query
      "https://a.example/p?:q",        // named group in query
      "https://a.example/p#:f",        // named group in fragment
      "https://a.example/\\d",         // escape
      "http{s}?://a.example",          // group in protocol
      "https://a.example /p",          // white space
  };
  for (const char* text : refused) {
    auto compiled = UrlPattern::compile(text);
    ASSERT_FALSE(compiled.ok()) << "compiled: " << text;
    EXPECT_FALSE(compiled.error().message.empty());
  }
}

TEST(UrlPatternMatch, ComparesComponentByComponent) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  };
  const Case cases[] = {
      // default port only, any path, query, fragment
      {"https://*.*", "https://a.example/", true},
      {"https://*.*", "https://a.example", true},
      {"https://*.*", "https://a.example:443/x?y=1#z", true},
      {"https://*.*", "https://sub.a.example/deep/path", true},
      {"https://*.*", "https://a.example:8443/", false},
      {"https://*.*", "http://a.example/", false},
      {"https://*.*", "https://localhost/", false},
      {"https://*.*", "wss://a.example/", false},
      // named host and port
      {"https://a.example:466", "https://a.example:466/login?x=1", true},
      {"https://a.example:466", "https://A.Example:466/", true},
      {"https://a.example:466", "HTTPS://a.example:466/", true},
      {"https://a.example:466", "https://a.example/", false},
      {"https://a.example:466", "https://a.example:4660/", false},
      {"https://a.example:466", "https://b.a.example:466/", false},
      {"https://a.example:466", "https://a.example.evil:466/", false},
      {"https://a.example:466", "https://a.example:466@evil.example/", false},
      {"https://a.example:466", "https://evil.example/a.example:466", false},
      {"https://a.example:443", "https://a.example/", true},
      {"https://a.example", "https://a.example:443/", true},
      {"https://a.example", "https://a.example:444/", false},
      {"http://a.example", "http://a.example:80/", true},
      // wildcard port matches any port, also the default one
      {"https://*:*", "https://anything:1234/", true},
      {"https://*:*", "https://anything/", true},
      // path, query and fragment
      {"https://a.example/api/*", "https://a.example/api/users", true},
      {"https://a.example/api/*", "https://a.example/apix", false},
      {"https://a.example/api", "https://a.example/api", true},
      {"https://a.example/api", "https://a.example/api/more", false},
      {"https://a.example/p?x=*", "https://a.example/p?x=1", true},
      {"https://a.example/p?x=*", "https://a.example/p?y=1", false},
      {"https://a.example/p?x=*", "https://a.example/p", false},
      {"https://a.example/*#top", "https://a.example/any#top", true},
      {"https://a.example/*#top", "https://a.example/any#bottom", false},
      // not a URL, or no host
      {"https://*.*", "not a url", false},
      {"https://*.*", "", false},
      {"https://*", "https://", false},
      {"https://*.*", "about:blank", false},
      // any path, query and fragment text, a bare "%" included; the host as the browser reads it
      {"https://desk.tandrel.example:466", "https://desk.tandrel.example:466/logindesk?discount=100%", true},
      {"https://desk.tandrel.example:466", "https://desk.tandrel.example:466/page#50%", true},
      {"https://desk.tandrel.example:466", "https://desk.tandrel.example:466/report%zz", true},
      {"https://*.*", "https://desk.tandrel.example:466/report%zz", false},
      {"https://*.*", "https://a.example/report%zz?q=%#%", true},
      {"https://desk.tandrel.example:466", "https://evil\\@desk.tandrel.example:466/", false},
      {"https://*.*", "https://evil\\@desk.tandrel.example:466/", false},
      {"https://*.*", "https://a.example\\b.example/", false},
      {"https://*.*", "https://[::ffff:1.2.3.4]/", false},
      {"https://*:*", "https://[::ffff:1.2.3.4]/", false},
      {"https://a.example", "https://user:pw@a.example/", true},
      {"https://a.example", "https://a.example:99999/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_pattern(c.pattern).matches(c.url), c.matches) << c.pattern << " vs " << c.url;
  }
  // An address cut short by a zero byte is not the address before it.
  using namespace std::string_literals;
  EXPECT_FALSE(url_pattern("https://a.example:466").matches("https://a.example:466\0.evil.example/"s));
}

TEST(GlobPattern, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"wisp", "wisp", true},       {"wisp", "wisp2", false},     {"wisp", "Wisp", false},
      {"wisp", "", false},          {"", "", true},               {"*", "", true},
      {"*", "anything", true},      {"w*", "wisp", true},         {"w*p", "wp", true},
      {"w*p", "wisps", false},      {"*-*", "main-1", true},      {"*-*", "main", false},
      {"w?sp", "wasp", true},       {"w?sp", "wsp", false},       {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},       {"[a-c]", "b", true},         {"[!a-c]", "b", false},
      {"[!a-c]", "d", true},        {"[]]", "]", true},           {"\\*", "*", true},
      {"\\*", "a", false},          {"a*b*c", "aXbYc", true},     {"a*b*c", "aXbY", false},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob->text(), c.pattern);
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
  for (const char* bad : {"[", "wisp[", "[a-", "x\\"}) {
    EXPECT_FALSE(GlobPattern::compile(bad).ok()) << bad;
  }
}

// --- the authority -----------------------------------------------------------

GlobPattern glob(const char* text) { return std::move(GlobPattern::compile(text)).value(); }

CommandAccessEntry remote(const char* pattern, std::vector<GlobPattern> windows, std::vector<GlobPattern> webviews) {
  CommandAccessEntry e;
  e.origin_rule = shell::RemoteOrigin{pattern, std::make_shared<const UrlPattern>(url_pattern(pattern))};
  e.window_labels = std::move(windows);
  e.webview_labels = std::move(webviews);
  return e;
}

CommandAccessEntry local(std::vector<GlobPattern> windows, std::vector<GlobPattern> webviews) {
  CommandAccessEntry e;
  e.origin_rule = shell::LocalOrigin{};
  e.window_labels = std::move(windows);
  e.webview_labels = std::move(webviews);
  return e;
}

CallOrigin remote_call(const char* url, const char* window = "main", const char* webview = "main") {
  return CallOrigin{window, webview, url, false};
}

CallOrigin local_call(const char* window = "main", const char* webview = "main") {
  return CallOrigin{window, webview, "app://localhost/index.html", true};
}

AccessAuthority sample_authority() {
  shell::ResolvedAccess access;
  auto& allowed = access.allowed_by_command["plugin:window|theme"];
  allowed.push_back(local({}, {glob("main")}));
  allowed.push_back(remote("https://*.example", {glob("tool-*")}, {}));
  allowed.push_back(remote("https://a.example:466", {}, {glob("main")}));
  allowed.push_back(remote("https://*:*", {}, {glob("all")}));

  access.allowed_by_command["plugin:window|close"].push_back(remote("https://*.example", {}, {glob("*")}));
  access.denied_by_command["plugin:window|close"].push_back(remote("https://bad.example", {}, {glob("*")}));
  return AccessAuthority({}, std::move(access));
}

TEST(AccessAuthority, AdmitsOnlyMatchingEntries) {
  const AccessAuthority authority = sample_authority();
  const auto& entries = authority.resolved().allowed_by_command.at("plugin:window|theme");

  struct Case {
    const char* name;
    CallOrigin origin;
    std::vector<std::size_t> admitting;  // indexes into the entry list; empty: refused
  };
  const std::vector<Case> cases = {
      {"local page, matching web view", local_call(), {0}},
      {"local page, other web view", local_call("main", "other"), {}},
      {"remote page, local entry does not apply", remote_call("https://x.example/"), {}},
      {"window label admits", remote_call("https://x.example/", "tool-1", "other"), {1}},
      {"window glob is not tried on the web view label", remote_call("https://x.example/", "other", "tool-1"), {}},
      {"named host on its port", remote_call("https://a.example:466/", "main", "main"), {2}},
      {"port 466 is not the default port", remote_call("https://a.example:466/", "tool-2", "main"), {2}},
      {"default port is not port 466", remote_call("https://a.example/", "tool-2", "main"), {1}},
      {"every matching entry is given", remote_call("https://x.example/", "tool-3", "all"), {1, 3}},
      {"address matches nothing", remote_call("https://a.test/", "tool-2", "main"), {}},
      {"local flag wins over a matching address", CallOrigin{"tool-1", "x", "https://x.example/", true}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = authority.resolve("plugin:window|theme", c.origin);
    if (c.admitting.empty()) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), c.admitting.size());
    for (std::size_t i = 0; i < c.admitting.size(); ++i) EXPECT_EQ((*result)[i], &entries[c.admitting[i]]);
  }
}

TEST(AccessAuthority, DeniedEntryAndUnknownKeysRefuse) {
  const AccessAuthority authority = sample_authority();
  EXPECT_TRUE(authority.resolve("plugin:window|close", remote_call("https://good.example/")).has_value());
  EXPECT_FALSE(authority.resolve("plugin:window|close", remote_call("https://bad.example/")).has_value());
  EXPECT_FALSE(authority.resolve("plugin:window|minimize", local_call()).has_value());
  EXPECT_FALSE(authority.resolve("plugin:window|them", local_call()).has_value());
  EXPECT_FALSE(authority.resolve("", local_call()).has_value());

  const AccessAuthority empty;
  EXPECT_FALSE(empty.resolve("plugin:window|theme", local_call()).has_value());
}

TEST(AccessAuthority, ChecksAppCommandsOnlyWithTheAppManifest) {
  EXPECT_FALSE(AccessAuthority().checks_app_commands());
  shell::ManifestMap manifests;
  manifests["core"] = {};
  EXPECT_FALSE(AccessAuthority(manifests, {}).checks_app_commands());
  manifests[std::string(shell::kAppManifestKey)] = {};
  EXPECT_TRUE(AccessAuthority(manifests, {}).checks_app_commands());
}

TEST(AccessAuthority, RefusalText) {
  EXPECT_EQ(shell::acl_refusal_text("plugin:window|minimize"), "Command plugin:window|minimize not allowed by ACL");
}

}  // namespace
