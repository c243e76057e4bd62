#pragma once
// The two configuration texts built into the program, read at start-up.

#include "app/configuration.hpp"
#include "shell/config.hpp"

namespace wisp {

// Reads the built-in application configuration text; a reading error stops
// the program with "Failed to parse wisp config: <error>".
WispConfig read_wisp_config();

// Reads the built-in shell configuration text with the shell's reader; an
// error stops the program.
shell::ShellConfig read_shell_config();

}  // namespace wisp
