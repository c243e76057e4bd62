#pragma once
// The native end of page-to-native calls.

#include "window_internal.hpp"

namespace shell {

// The script world of the shell's own: the native channel is found in it
// alone, and no script of a page or a frame runs in it.
inline constexpr const char* kBridgeWorld = "shell-bridge";

// Installs the page scripts of the window's web view (the call sender, with
// a new token, in the shell's own world; in the page's world the page's half
// of the bridge and the developer-tools hot key, then the window's other
// scripts) and registers the call channel on its content manager.
void connect_bridge(WindowImpl& window);

// A new page was committed in the web view: it carries the token of the
// scripts installed so far, which becomes the only token accepted; the next
// page load gets scripts with a new token.
void page_committed(WindowImpl& window);

// The web view is going away: the calls still waiting for their turn are
// dropped (each is answered as a call that ended without an answer).
void disconnect_bridge(WindowImpl& window);

}  // namespace shell
