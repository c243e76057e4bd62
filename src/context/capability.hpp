#pragma once
// The application's one capability, compiled: which shell commands the main
// window's page may call, and from which addresses.

#include "shell/acl.hpp"

namespace wisp::context {

// The eight granted command keys, four entries each; stops the program when
// a pattern does not compile.
shell::ResolvedAccess build_resolved_access();

// The authority made of the manifests and the compiled capability.
shell::AccessAuthority build_access_authority();

}  // namespace wisp::context
