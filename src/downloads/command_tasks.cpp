/*
 * Runs a page download command from start to finish. Each invocation reads its parameter record
 * from the call's payload and passes it with the command's body to run_task. run_task checks the
 * record and the application, calls the body, and answers the page through the call's resolver:
 * null on success, or an error text.
 */
#include "downloads/command_tasks.hpp"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "downloads/commands.hpp"
#include "downloads/params.hpp"
#include "shell/app.hpp"

namespace wisp {
namespace {

using shell::Json;

template <class Record, class Body>
void run_task(shell::Invoke& call, std::string_view command, shell::Result<Record> params,
              Body body) {
  // An exception thrown anywhere in here becomes a rejection with the command's name and the
  // exception's text.
  try {
    // A record that failed to read gets the shell's invalid-args text, and the body never runs.
    if (!params) {
      call.resolver.reject(
          Json(shell::invalid_args_text(kParamsKey, command, params.error().message)));
      return;
    }
    if (call.app == nullptr) {
      call.resolver.reject(Json("command " + std::string(command) + " has no application"));
      return;
    }
    // The record is moved into the body, which owns it from here on.
    shell::Result<void> result = body(*call.app, std::move(params).value());
    if (result) {
      call.resolver.resolve(Json(nullptr));
    } else {
      call.resolver.reject(Json(result.error().message));
    }
  } catch (const std::exception& error) {
    call.resolver.reject(Json("command " + std::string(command) + " failed: " + error.what()));
  }
}

}  // namespace

void download_file_invocation(shell::Invoke call) {
  run_task(call, kDownloadFile, read_download_file_params(call.message.payload), download_file);
}

void download_file_by_binary_invocation(shell::Invoke call) {
  run_task(call, kDownloadFileByBinary, read_binary_download_params(call.message.payload),
           download_file_by_binary);
}

}  // namespace wisp
