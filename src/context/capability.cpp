// The compiled capability: the main window's web view may call the granted
// commands when it shows local content, an https page on the default port of
// a host with a dot, or an https page on port 466 of one of the two service
// hosts.

#include "context/capability.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/manifests.hpp"
#include "main_window_label.hpp"
#include "shell/fatal.hpp"

#ifndef WISP_SERVICE_HOST
#error "WISP_SERVICE_HOST must name the service's host (set by the build from the app configuration)"
#endif

namespace wisp::context {
namespace {

constexpr std::string_view kGrantedCommands[] = {
    "plugin:shell|open",
    "plugin:webview|internal_toggle_devtools",
    "plugin:window|is_fullscreen",
    "plugin:window|maximize",
    "plugin:window|set_fullscreen",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|toggle_maximize",
};

constexpr std::string_view kRemotePatterns[] = {
    "https://*.*",
    "https://" WISP_SERVICE_HOST ":466",
    "https://desk2.tandrel.example:466",
};

template <class T>
T compiled(shell::Result<T> result) {
  if (!result) shell::fatal_unwrap_err(result.error().message);
  return std::move(result).value();
}

shell::CommandAccessEntry entry(shell::OriginRule origin) {
  shell::CommandAccessEntry out;
  out.origin_rule = std::move(origin);
  out.webview_labels.push_back(compiled(shell::GlobPattern::compile(kMainWindowLabel)));
  return out;
}

}  // namespace

shell::ResolvedAccess build_resolved_access() {
  shell::ResolvedAccess resolved;
  for (auto command : kGrantedCommands) {
    std::vector<shell::CommandAccessEntry> entries;
    entries.reserve(1 + std::size(kRemotePatterns));
    entries.push_back(entry(shell::LocalOrigin{}));
    for (auto pattern : kRemotePatterns) {
      auto matcher = std::make_shared<const shell::UrlPattern>(compiled(shell::UrlPattern::compile(pattern)));
      entries.push_back(entry(shell::RemoteOrigin{std::string(pattern), std::move(matcher)}));
    }
    resolved.allowed_by_command.emplace(std::string(command), std::move(entries));
  }
  return resolved;
}

shell::AccessAuthority build_access_authority() {
  return shell::AccessAuthority(build_manifests(), build_resolved_access());
}

}  // namespace wisp::context
