// The access authority: decides, for each page call of a shell command,
// whether the calling window, web view and page may make it.

#include <string>
#include <utility>

#include "shell/acl.hpp"

namespace shell {
namespace {

// A local call matches only a LocalOrigin rule. A remote call needs a RemoteOrigin whose matcher
// accepts the URL; a remote rule with no matcher admits nothing.
bool origin_matches(const OriginRule& rule, const CallOrigin& origin) {
  if (origin.local) return std::holds_alternative<LocalOrigin>(rule);
  const auto* remote = std::get_if<RemoteOrigin>(&rule);
  return remote && remote->matcher && remote->matcher->matches(origin.url);
}

// One matching glob in either list is enough; an entry with both lists empty matches no call.
bool labels_match(const CommandAccessEntry& entry, const CallOrigin& origin) {
  for (const auto& glob : entry.webview_labels)
    if (glob.matches(origin.webview_label)) return true;
  for (const auto& glob : entry.window_labels)
    if (glob.matches(origin.window_label)) return true;
  return false;
}

bool entry_matches(const CommandAccessEntry& entry, const CallOrigin& origin) {
  return origin_matches(entry.origin_rule, origin) && labels_match(entry, origin);
}

}  // namespace

AccessAuthority::AccessAuthority(ManifestMap manifests, ResolvedAccess resolved)
    : manifests_(std::move(manifests)), resolved_(std::move(resolved)) {}

std::optional<std::vector<const CommandAccessEntry*>> AccessAuthority::resolve(
    std::string_view command, const CallOrigin& origin) const {
  const std::string key(command);

  // Denials are checked first: any matching deny entry refuses the call, whatever the allow
  // entries say.
  if (auto denied = resolved_.denied_by_command.find(key); denied != resolved_.denied_by_command.end()) {
    for (const auto& entry : denied->second)
      if (entry_matches(entry, origin)) return std::nullopt;
  }

  auto allowed = resolved_.allowed_by_command.find(key);
  // A command with no allow entries at all is refused.
  if (allowed == resolved_.allowed_by_command.end()) return std::nullopt;

  // The pointers refer into resolved_ and stay valid only while this authority lives.
  std::vector<const CommandAccessEntry*> admitting;
  for (const auto& entry : allowed->second)
    if (entry_matches(entry, origin)) admitting.push_back(&entry);
  if (admitting.empty()) return std::nullopt;
  return admitting;
}

// Commands without the plugin prefix are checked only when the manifests hold the app's own key.
bool AccessAuthority::checks_app_commands() const {
  return manifests_.find(std::string(kAppManifestKey)) != manifests_.end();
}

// Example: "Command greet not allowed by ACL".
std::string acl_refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace shell
