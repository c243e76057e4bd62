#pragma once
// The native end of page-to-native calls.

#include <string>
#include <vector>

#include "window_internal.hpp"

namespace shell {

// The shell's own page scripts for one web view, in order: the bridge (with
// the web view's key and label) and the developer-tools hot key.
std::vector<std::string> bridge_scripts(const App& app, const WindowImpl& window);

// Registers the call channel on the window's content manager.
void connect_bridge(WindowImpl& window);

}  // namespace shell
