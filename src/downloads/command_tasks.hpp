#pragma once
// The tasks of the page's two download commands, each started for one page
// call: it reads `params`, runs the command's body and answers the page.

#include "shell/ipc.hpp"

namespace wisp {

void download_file_invocation(shell::Invoke call);
void download_file_by_binary_invocation(shell::Invoke call);

}  // namespace wisp
