// The readers of the two parameter records of the page's commands, with
// every reason text a page can receive.

#include "downloads/params.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/ipc.hpp"
#include "shell/json.hpp"

using shell::Json;

namespace {

// The plain form of a payload: the case text parsed directly as JSON, without the bridge's message
// framing.
shell::InvokePayload json_payload(const char* text) { return Json::parse(text); }

// The payload as the bridge hands it over: read from the message text, with
// byte lists kept compact.
shell::InvokePayload bridge_payload(const std::string& cmd, const char* text) {
  // The message text is a "json" line, then the command name in quotes on its own line, then the
  // payload text, which read_invoke_message takes apart into a command and a payload.
  auto message = shell::read_invoke_message("json\n\"" + cmd + "\"\n" + text);
  // This is EXPECT rather than ASSERT because an ASSERT cannot return a value from a non-void
  // helper. The error text is streamed only when the check fails, so error() is never reached on
  // success.
  EXPECT_TRUE(message) << message.error().message;
  // When the message fails to read, a default InvokePayload is returned, so the caller still gets
  // two payloads and the test goes on.
  return message ? std::move(message->payload) : shell::InvokePayload{};
}

// Both ways a payload can be given.
std::vector<shell::InvokePayload> payloads(const std::string& cmd, const char* text) {
  // Every case runs against both forms, direct JSON first and then the bridge, so a reason must
  // come out word for word the same whichever way the payload arrived.
  std::vector<shell::InvokePayload> out;
  out.push_back(json_payload(text));
  out.push_back(bridge_payload(cmd, text));
  return out;
}

// One table row: the payload text and the exact message the reader must give for it.
struct ReasonCase {
  const char* payload;  // JSON text of the call's payload
  std::string reason;   // empty: reads fine
};

// Each row with a reason must fail with exactly that message. The two rows with an empty reason
// must read url "u" and filename "f". Extra keys such as title and size are ignored, and a
// two-element array is read by position as url, then filename.
TEST(DownloadFileParams, ReasonTable) {
  const std::vector<ReasonCase> cases = {
      {"{}", "command download_file missing required key params"},
      {"[]", "command download_file missing required key params"},
      {R"({"param": {}})", "command download_file missing required key params"},
      {R"({"params": null})", "invalid type: null, expected struct DownloadFileParams"},
      {R"({"params": true})", "invalid type: boolean `true`, expected struct DownloadFileParams"},
      {R"({"params": 5})", "invalid type: integer `5`, expected struct DownloadFileParams"},
      {R"({"params": "x"})", "invalid type: string \"x\", expected struct DownloadFileParams"},
      {R"({"params": {"url": 5}})", "invalid type: integer `5`, expected a string"},
      // "filename" sorts before "url": its value is judged first.
      {R"({"params": {"filename": 5}})", "invalid type: integer `5`, expected a string"},
      {R"({"params": {"url": null, "filename": "f"}})", "invalid type: null, expected a string"},
      {R"({"params": {"url": [1], "filename": "f"}})", "invalid type: sequence, expected a string"},
      {R"({"params": {"url": "u", "filename": {}}})", "invalid type: map, expected a string"},
      {R"({"params": {"url": "u", "filename": 1.5}})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"params": {}})", "missing field `url`"},
      {R"({"params": {"filename": "f"}})", "missing field `url`"},
      {R"({"params": {"url": "u", "title": 1}})", "missing field `filename`"},
      {R"({"params": []})", "invalid length 0, expected struct DownloadFileParams with 2 elements"},
      {R"({"params": ["u"]})", "invalid length 1, expected struct DownloadFileParams with 2 elements"},
      {R"({"params": ["u", "f", "x"]})", "invalid length 3, expected fewer elements in array"},
      {R"({"params": [5]})", "invalid type: integer `5`, expected a string"},
      {R"({"params": ["u", false, "x"]})", "invalid type: boolean `false`, expected a string"},
      {R"({"params": {"url": "u", "filename": "f", "title": [], "size": 5}})", ""},
      {R"({"params": ["u", "f"]})", ""},
  };
  for (const ReasonCase& c : cases) {
    // The trace labels a failure with its payload text, since the loop gives no other hint of
    // which row failed.
    SCOPED_TRACE(c.payload);
    for (const auto& payload : payloads("download_file", c.payload)) {
      auto read = wisp::read_download_file_params(payload);
      if (c.reason.empty()) {
        // A fatal check inside the nested loop ends the whole test at the first bad read, so later
        // rows go unchecked in that run.
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(read->url, "u");
        EXPECT_EQ(read->filename, "f");
      } else {
        // This check is fatal first so that read.error() below is reached only when the read
        // really failed.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.reason);
      }
    }
  }
  // A bytes payload is refused whatever it holds, with a message naming the command and the key
  // params.
  auto bytes = wisp::read_download_file_params(shell::RawBytes{1, 2});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message,
            "command download_file expected a value for key params but the IPC call used a bytes "
            "payload");
}

// Every row of this table fails; the successful reads are checked after it. Each element of binary
// must be an integer from 0 to 255, so 256, -1, 1.5 and even 1.0 are refused. The last row shows
// that a float with a whole value does not count as a byte.
TEST(BinaryDownloadParams, ReasonTable) {
  const std::vector<ReasonCase> cases = {
      {"{}", "command download_file_by_binary missing required key params"},
      {R"({"params": null})", "invalid type: null, expected struct BinaryDownloadParams"},
      {R"({"params": {"filename": "f", "binary": 7}})",
       "invalid type: integer `7`, expected a sequence"},
      {R"({"params": {"filename": "f", "binary": "AAE="}})",
       "invalid type: string \"AAE=\", expected a sequence"},
      {R"({"params": {"filename": "f", "binary": [0, 255, 256]}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"params": {"filename": "f", "binary": [-1]}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"params": {"filename": "f", "binary": [1.5]}})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"params": {"filename": "f", "binary": ["a"]}})",
       "invalid type: string \"a\", expected u8"},
      {R"({"params": {"filename": "f", "binary": [null]}})", "invalid type: null, expected u8"},
      {R"({"params": {"filename": "f", "binary": [[1]]}})", "invalid type: sequence, expected u8"},
      // "binary" sorts before "filename".
      {R"({"params": {"binary": 7}})", "invalid type: integer `7`, expected a sequence"},
      {R"({"params": {"binary": []}})", "missing field `filename`"},
      {R"({"params": {"filename": "f"}})", "missing field `binary`"},
      {R"({"params": {}})", "missing field `filename`"},
      {R"({"params": ["f"]})",
       "invalid length 1, expected struct BinaryDownloadParams with 2 elements"},
      {R"({"params": ["f", [], 1]})", "invalid length 3, expected fewer elements in array"},
      {R"({"params": ["f", [256], 1]})", "invalid value: integer `256`, expected u8"},
      // Lists of bytes where something else is expected.
      {R"({"params": {"filename": [102], "binary": [1]}})", "invalid type: sequence, expected a string"},
      {R"({"params": [1, 2]})", "invalid type: integer `1`, expected a string"},
      {R"({"params": {"filename": "f", "binary": [0, 1, 2, 255, 1.0]}})",
       "invalid type: floating point `1.0`, expected u8"},
  };
  // The command name is used only to frame the bridge message; the reader is called the same way
  // for both forms.
  const char* cmd = "download_file_by_binary";
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.payload);
    for (const auto& payload : payloads(cmd, c.payload)) {
      auto read = wisp::read_binary_download_params(payload);
      // This check is fatal so that error() below is reached only when the read failed.
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.reason);
    }
  }

  // An empty byte list is accepted, and the extra key type is ignored.
  for (const auto& payload : payloads(cmd, R"({"params": {"filename": "f", "binary": [], "type": "x"}})")) {
    auto empty = wisp::read_binary_download_params(payload);
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(empty->filename, "f");
    EXPECT_TRUE(empty->binary.empty());
  }

  // The array form is filename first, then bytes; 0 and 255 are the two ends of the accepted
  // range.
  for (const auto& payload : payloads(cmd, R"({"params": ["g", [0, 1, 255]]})")) {
    auto array = wisp::read_binary_download_params(payload);
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array->filename, "g");
    EXPECT_EQ(array->binary, (std::vector<std::uint8_t>{0, 1, 255}));
  }

  // Even an empty RawBytes payload is refused, because the reader rejects the form of the payload,
  // not its content.
  auto bytes = wisp::read_binary_download_params(shell::RawBytes{});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message,
            "command download_file_by_binary expected a value for key params but the IPC call "
            "used a bytes payload");
}

}  // namespace
