#pragma once
// The application context the shell runs with, built once at start-up.

#include "shell/context.hpp"

namespace wisp::context {

// The shell configuration record the shell runs with.
shell::ShellConfig build_shell_config();
// Name and version of the package.
shell::PackageDetails build_package_details();

// Builds the whole context from constants; a failure stops the calling thread.
shell::AppContext build_app_context();

// The body of the context thread.
shell::AppContext context_thread_main();

}  // namespace wisp::context
