#pragma once
// The bodies of the page's two download commands.

#include <string>
#include <string_view>

#include "downloads/params.hpp"
#include "shell/result.hpp"

namespace shell {
class App;
}

namespace wisp {

// The command bodies: success, or failure with the text the page receives.
// Both show the Start notice and then the Success or Failure notice in the
// main window.
shell::Result<void> download_file(shell::App& app, DownloadFileParams params);
shell::Result<void> download_file_by_binary(shell::App& app, BinaryDownloadParams params);

// The last component of a page's file name, or an error text when that
// leaves no usable name (empty, "." or "..") or the name holds a zero byte
// anywhere.
shell::Result<std::string> download_file_name(std::string_view filename);

}  // namespace wisp
