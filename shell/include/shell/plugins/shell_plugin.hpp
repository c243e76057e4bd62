#pragma once
// The "shell" plugin: opens addresses outside the application with the
// system's default handler, and its page script that routes external links.
// Its file and namespace say "shell_plugin", as `shell::shell` would read
// as the layer itself and hide the layer's names inside it.

#include <memory>

#include "shell/app.hpp"

namespace shell::shell_plugin {

inline constexpr const char* kPluginName = "shell";

std::unique_ptr<Plugin> plugin_new();

}  // namespace shell::shell_plugin
