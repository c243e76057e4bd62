/*
 * Maps a page call's command name to one of the two download tasks and starts that task on a
 * worker through shell::spawn. The call is moved into shared ownership, which the spawned lambda
 * holds.
 */
#include "app/invoke.hpp"

#include <memory>
#include <utility>

#include "downloads/command_tasks.hpp"
#include "downloads/params.hpp"
#include "shell/runtime.hpp"

namespace wisp {

std::optional<PageCommand> match_command(std::string_view name) {
  if (name == kDownloadFileByBinary) return PageCommand::DownloadFileByBinary;
  if (name == kDownloadFile) return PageCommand::DownloadFile;
  return std::nullopt;
}

bool dispatch_command(shell::Invoke& call) {
  const auto command = match_command(call.message.cmd);
  if (!command) return false;
  // The task runs on a worker, which must not hold the window.
  call.window.reset();
  // Once a name matches, the caller's `call` has been moved from, and only the task's shared copy
  // answers the page.
  auto owned = std::make_shared<shell::Invoke>(std::move(call));
  if (*command == PageCommand::DownloadFileByBinary) {
    shell::spawn([owned] { download_file_by_binary_invocation(std::move(*owned)); });
  } else {
    shell::spawn([owned] { download_file_invocation(std::move(*owned)); });
  }
  return true;
}

}  // namespace wisp
