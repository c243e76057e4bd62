#pragma once
// Commands of the shell's own modules ("plugin:window|...", "plugin:webview|...").

#include <string_view>

#include "shell/ipc.hpp"

namespace shell {

class App;

bool is_core_module(std::string_view module);

// Runs an admitted call of a core module's command on the calling window;
// false when the module has no such command.
bool run_core_command(App& app, std::string_view module, std::string_view command, Invoke& call);

}  // namespace shell
