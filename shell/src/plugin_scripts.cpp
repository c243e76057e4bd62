/*
 * Returns a fresh list that pairs four plugin names with the script text embedded for each.
 */
#include "shell/plugin_scripts.hpp"

#include "embedded.hpp"

namespace shell {

std::vector<PluginScript> plugin_api_scripts() {
  return {
      {"global-shortcut", embedded::plugin_global_shortcut_js},
      {"http", embedded::plugin_http_js},
      {"shell", embedded::plugin_shell_js},
      {"window-state", embedded::plugin_window_state_js},
  };
}

}  // namespace shell
