#pragma once
// The page's command table: the dispatcher the shell hands every application
// call to. The commands themselves are the downloads' (downloads/).

#include <optional>
#include <string_view>

#include "shell/ipc.hpp"

namespace wisp {

enum class PageCommand { DownloadFile, DownloadFileByBinary };

// Exact, case-sensitive match of a whole command name.
std::optional<PageCommand> match_command(std::string_view name);

// The shell's command handler: starts the command's task (which answers the
// page) and returns true, or returns false for a name it does not know,
// leaving `call` untouched. Never blocks.
bool dispatch_command(shell::Invoke& call);

}  // namespace wisp
