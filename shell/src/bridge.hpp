#pragma once
// The native end of page-to-native calls.

#include "window_internal.hpp"

namespace shell {

// Installs the page scripts of the window's web view (the bridge with a new
// key and the developer-tools hot key, then the window's other scripts) and
// registers the call channel on its content manager.
void connect_bridge(WindowImpl& window);

// A new page was committed in the web view: it carries the key of the
// scripts installed so far, which becomes the only key accepted; the next
// page load gets scripts with a new key.
void page_committed(WindowImpl& window);

// The web view is going away: the calls still waiting for their turn are
// dropped (each is answered as a call that ended without an answer).
void disconnect_bridge(WindowImpl& window);

}  // namespace shell
