#pragma once
// The "shell" plugin: opens addresses outside the application with the
// system's default handler, and its page script that routes external links.

#include <memory>

#include "shell/app.hpp"

namespace shell::opener {

inline constexpr const char* kPluginName = "shell";

std::unique_ptr<Plugin> plugin_new();

}  // namespace shell::opener
