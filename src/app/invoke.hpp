#pragma once
// The page's commands: the dispatcher the shell hands every application call
// to, the parameter records of the two download commands with their readers,
// and the command tasks (the bodies are in downloads/commands).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/result.hpp"

namespace shell {
class App;
}

namespace wisp {

struct DownloadFileParams {
  std::string url;
  std::string filename;
};

struct BinaryDownloadParams {
  std::string filename;
  std::vector<std::uint8_t> binary;
};

enum class PageCommand { DownloadFile, DownloadFileByBinary };

// Exact, case-sensitive match of a whole command name.
std::optional<PageCommand> match_command(std::string_view name);

// The shell's command handler: starts the command's task (which answers the
// page) and returns true, or returns false for a name it does not know,
// leaving `call` untouched. Never blocks.
bool dispatch_command(shell::Invoke& call);

// Reading `params` from a page call's payload; the error's text is the
// reason (without the "invalid args" prefix).
shell::Result<DownloadFileParams> read_download_file_params(const shell::InvokePayload& payload);
shell::Result<BinaryDownloadParams> read_binary_download_params(
    const shell::InvokePayload& payload);

// The command tasks: read `params`, run the body, answer the page.
void download_file_invocation(shell::Invoke call);
void download_file_by_binary_invocation(shell::Invoke call);

}  // namespace wisp
