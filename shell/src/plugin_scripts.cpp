#include "shell/plugin_scripts.hpp"

#include <string_view>

namespace shell::embedded {
extern const std::string_view plugin_global_shortcut_js;
extern const std::string_view plugin_http_js;
extern const std::string_view plugin_shell_js;
extern const std::string_view plugin_window_state_js;
}  // namespace shell::embedded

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
