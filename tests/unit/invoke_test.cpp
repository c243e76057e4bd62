// The page's command table: only whole, exact names are the application's
// commands, and the dispatcher leaves every other call to the shell.

#include "app/invoke.hpp"

#include <gtest/gtest.h>

#include "shell/ipc.hpp"
#include "shell/json.hpp"

using shell::Json;
using wisp::PageCommand;

namespace {

TEST(CommandNames, OnlyWholeExactNamesMatch) {
  EXPECT_EQ(wisp::match_command("download_file"), PageCommand::DownloadFile);
  EXPECT_EQ(wisp::match_command("download_file_by_binary"), PageCommand::DownloadFileByBinary);
  for (const char* name : {"Download_file", "download_file ", "download_fil", "send_notification",
                           "", "download_file_by_binar", "download_file_by_binary ",
                           "DOWNLOAD_FILE_BY_BINARY", "plugin:download_file"}) {
    EXPECT_FALSE(wisp::match_command(name)) << name;
  }
}

TEST(CommandNames, DispatcherLeavesUnknownCallsToTheShell) {
  for (const char* name : {"Download_file", "download_file ", "download_fil", "send_notification"}) {
    shell::Invoke call;
    call.message.cmd = name;
    call.message.payload = Json::parse(R"({"params":{"url":"http://127.0.0.1:9/","filename":"a"}})");
    EXPECT_FALSE(wisp::dispatch_command(call)) << name;
    EXPECT_EQ(call.message.cmd, name);  // the call was not taken over
  }
}

}  // namespace
