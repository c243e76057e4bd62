#pragma once
// Access rules for page calls of shell commands: permission manifests,
// the resolved capability tables, and the authority consulted on every call.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionScope {
  std::optional<std::vector<Json>> allow;
  std::optional<std::vector<Json>> deny;
};

struct PermissionRecord {
  std::optional<std::uint64_t> version;  // never 0 when present
  std::string identifier;
  std::optional<std::string> description;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::vector<std::uint8_t>> platforms;
};

struct PermissionSetRecord {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // kept in the order given
};

struct PluginManifest {
  std::optional<PermissionSetRecord> default_permission;
  std::map<std::string, PermissionRecord> permissions;
  std::map<std::string, PermissionSetRecord> permission_sets;
  std::optional<Json> global_scope_schema;
};

// Manifest name to manifest, keys in bytewise ascending order.
using ManifestMap = std::map<std::string, PluginManifest>;

// Key under which a manifest for the application's own commands would be
// stored; when present, application commands are checked like plugin ones.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// A URL Pattern constructor string ("https://*.example:466/path?q#f"), compiled.
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view text);
  bool matches(std::string_view url) const;
  const std::string& text() const { return text_; }

  // The compiled parts, each a pattern where "*" matches any run of characters.
  std::string protocol, hostname, port, pathname, search, hash;

 private:
  std::string text_;
};

// A glob over window and web-view labels ("*" any run, "?" one character).
class GlobPattern {
 public:
  static Result<GlobPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct LocalOrigin {};
struct RemoteOrigin {
  std::string url_pattern;                      // the text as written
  std::shared_ptr<const UrlPattern> matcher;    // compiled
};
using OriginRule = std::variant<LocalOrigin, RemoteOrigin>;

struct CommandAccessEntry {
  OriginRule origin_rule;
  std::vector<GlobPattern> window_labels;
  std::vector<GlobPattern> webview_labels;
  std::optional<std::uint64_t> scope_ref;
};

struct ResolvedAccess {
  std::map<std::string, std::vector<CommandAccessEntry>> allowed_by_command;
  std::map<std::string, std::vector<CommandAccessEntry>> denied_by_command;
  std::map<std::uint64_t, Json> scope_table;
  std::map<std::string, Json> global_scope_table;
};

// Who makes a page call, as the shell knows it (never as the page claims it).
struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  std::string url;     // address of the calling page
  bool local = false;  // served by the shell's own URI scheme
};

class AccessAuthority {
 public:
  // No manifests, no grants: every plugin command is refused.
  AccessAuthority() = default;
  AccessAuthority(ManifestMap manifests, ResolvedAccess resolved);

  // The entries that admit `command` (a "plugin:name|cmd" key) for `origin`,
  // or nothing when the call is refused.
  std::optional<std::vector<const CommandAccessEntry*>> resolve(std::string_view command,
                                                                const CallOrigin& origin) const;

  // Whether application commands (no "plugin:" prefix) are checked at all.
  bool checks_app_commands() const;

  const ManifestMap& manifests() const { return manifests_; }
  const ResolvedAccess& resolved() const { return resolved_; }

 private:
  ManifestMap manifests_;
  ResolvedAccess resolved_;
};

// "Command <name> not allowed by ACL"
std::string acl_refusal_text(std::string_view command);

}  // namespace shell
