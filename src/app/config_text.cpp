/*
 * Reads the two configuration texts built into the program into their records. If either text
 * fails to read, the program stops through fatal_expect, with the reader's error text added to the
 * message.
 */
#include "app/config_text.hpp"

#include <string_view>

#include "embedded.hpp"
#include "shell/fatal.hpp"

namespace wisp {

WispConfig read_wisp_config() {
  auto config = read_app_config(embedded::app_config_text);
  if (!config) shell::fatal_expect("Failed to parse wisp config", config.error().to_string());
  return std::move(config).value();
}

shell::ShellConfig read_shell_config() {
  auto config = shell::json_parse_shell_config(embedded::shell_config_text);
  if (!config) shell::fatal_expect("Failed to parse the shell configuration", config.error().message);
  return std::move(config).value();
}

}  // namespace wisp
