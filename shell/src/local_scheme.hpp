#pragma once
// The shell's own URI scheme: pages and files from the asset store.

#include <webkit2/webkit2.h>

namespace shell {
class App;
void register_local_scheme(App& app, WebKitWebContext* context);
}  // namespace shell
