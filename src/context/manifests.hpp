#pragma once
// The shell's permission manifests as the application context carries them:
// the core modules' and the registered plugins' commands with their allow and
// deny permissions, default permission sets, and the plugins' scope schemas.

#include <string_view>
#include <utility>

#include "shell/acl.hpp"

namespace wisp::context {

// The allow and deny permissions that one command yields.
std::pair<shell::PermissionRecord, shell::PermissionRecord> command_permissions(std::string_view command);

// The fifteen manifests, keyed by manifest name.
shell::ManifestMap build_manifests();

}  // namespace wisp::context
