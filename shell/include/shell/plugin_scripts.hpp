#pragma once
// The page scripts of the shell's plugins that extend the global page object.

#include <vector>

#include "shell/context.hpp"

namespace shell {

// global-shortcut, http, shell and window-state, in this order.
std::vector<PluginScript> plugin_api_scripts();

}  // namespace shell
