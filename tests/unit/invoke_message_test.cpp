// Reading a page call's message text and the lists of bytes sent beside it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/ipc.hpp"

using shell::Json;
using shell::RawBytes;

namespace {

// Returns the reader's error message. A successful read gives "(read)" instead, so a case that
// expected a failure shows a clear mismatch.
std::string error_of(const std::string& text) {
  auto message = shell::read_invoke_message(text);
  return message ? std::string("(read)") : message.error().message;
}

TEST(InvokeMessage, ReadsNameAndArguments) {
  // A message has three lines: the kind of call, then the command name as a JSON string, then the
  // arguments as JSON.
  auto json = shell::read_invoke_message("json\n\"plugin:window|theme\"\n{\"label\":\"wisp\",\"n\":[1,300]}");
  ASSERT_TRUE(json) << json.error().message;
  EXPECT_EQ(json->cmd, "plugin:window|theme");
  EXPECT_EQ(std::get<Json>(json->payload), (Json{{"label", "wisp"}, {"n", {1, 300}}}));

}

// Only tagged strings become bytes: arrays of numbers are read as they are
// written, for the application's commands and the plugins alike.
TEST(InvokeMessage, ArraysOfNumbersStayArrays) {
  // The arrays include 256, -1, empty and nested arrays. None of them may be turned into bytes,
  // even in a "json t:" message that declares a tag.
  const std::string args = R"({"a":[0,1,255],"b":[0,256],"c":[],"d":[[7],{"e":[9]}],"f":[1,-1]})";
  // The same arguments are sent once as an application command and once as a plugin command, and
  // both must come back unchanged.
  for (const char* cmd : {"\"download_file_by_binary\"", "\"plugin:http|fetch\""}) {
    auto message = shell::read_invoke_message(std::string("json t:\n") + cmd + "\n" + args);
    ASSERT_TRUE(message) << message.error().message;
    EXPECT_EQ(std::get<Json>(message->payload), Json::parse(args)) << cmd;
  }
}

TEST(InvokeMessage, TaggedStringsStandForTheByteListsSent) {
  // In a message tagged "t1:", the string "t1:N" stands for list N of these two, counted from
  // zero.
  const std::vector<RawBytes> lists{{0, 1, 255}, {7}};
  // "t1" without an index and "T1:0" in another case do not match the tag exactly, so they stay
  // strings.
  const std::string args = R"({"params":{"filename":"f","binary":"t1:0"},"more":["t1:1","t1"],"x":"T1:0"})";
  auto app = shell::read_invoke_message("json t1:\n\"download_file_by_binary\"\n" + args, lists);
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(std::get<Json>(app->payload),
            (Json{{"params", {{"filename", "f"}, {"binary", Json::binary({0, 1, 255})}}},
                  {"more", {Json::binary({7}), "t1"}},
                  {"x", "T1:0"}}));

  // Without the tag, or for a plugin, such a string is a string.
  for (const std::string& text : {"json\n\"download_file_by_binary\"\n" + args, "json t1:\n\"plugin:x|y\"\n" + args}) {
    // Substitution needs both the tag on the first line and a command that is not a plugin's.
    // Without either, the arguments are read exactly as written.
    auto plain = shell::read_invoke_message(text, lists);
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(std::get<Json>(plain->payload), Json::parse(args));
  }
  // An index past the end, an empty index, a non-digit and a trailing space all count as naming a
  // list that was not sent.
  for (const char* missing : {"t1:2", "t1:", "t1:x", "t1:0 "}) {
    EXPECT_EQ(shell::read_invoke_message("json t1:\n\"a\"\n[\"" + std::string(missing) + "\"]", lists).error().message,
              "malformed call: the arguments name a list of bytes that was not sent");
  }
  // Each list may be used only once, so naming list 0 twice is refused.
  EXPECT_EQ(shell::read_invoke_message("json t1:\n\"a\"\n[\"t1:0\",\"t1:0\"]", lists).error().message,
            "malformed call: the arguments name a list of bytes twice");

  // A "bytes" call carries no JSON arguments. Its payload is the single list sent beside it.
  auto bytes = shell::read_invoke_message("bytes\n\"x\"\n", {lists[0]});
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(std::get<RawBytes>(bytes->payload), (RawBytes{0, 1, 255}));
  // Zero lists and two lists both fail, because a bytes call needs exactly one.
  for (const auto& sent : {std::vector<RawBytes>{}, lists}) {
    EXPECT_EQ(shell::read_invoke_message("bytes\n\"x\"\n", sent).error().message,
              "malformed call: the bytes were not sent as one list");
  }
}

// Faults are told by what is wrong and where, never by the text: an answer
// must not repeat what the page sent.
TEST(InvokeMessage, FaultsAreMalformedCalls) {
  using namespace std::string_literals;
  // The kind line must be exactly "json", "json" followed by a tag, or "bytes". A trailing space
  // with an empty tag, a tag on "bytes", other letter cases and an embedded zero byte all count as
  // unknown kinds. Each zero byte is located by line and column instead of letting the text be cut
  // short.
  const std::pair<std::string, std::string> cases[] = {
      {"", "malformed call: the message has no command name"},
      {"json", "malformed call: the message has no command name"},
      {"5\n\"x\"\n{}", "malformed call: the kind of call on its first line is unknown"},
      {"JSON\n\"x\"\n{}", "malformed call: the kind of call on its first line is unknown"},
      {"json \n\"x\"\n{}", "malformed call: the kind of call on its first line is unknown"},
      {"bytes t\n\"x\"\n", "malformed call: the kind of call on its first line is unknown"},
      {"json\0\n\"x\"\n{}"s, "malformed call: the kind of call on its first line is unknown"},
      {"json\n\"x\"", "malformed call: the message has no arguments"},
      {"json\nx\n{}", "malformed call: the command name on the second line is not a JSON string"},
      {"json\n5\n{}", "malformed call: the command name on the second line is not a JSON string"},
      {"json\n\"x\"\0 secret\n{}"s, "malformed call: the command name on the second line is not a JSON string"},
      {"bytes\n\"x\"\n[1,2]", "malformed call: the bytes were not sent as one list"},
      // The JSON reader would stop at a zero byte and take what came before.
      {"json\n\"x\"\n{\"a\":1}\0 garbage"s, "malformed call: the arguments hold a zero byte at line 1, column 8"},
      {"json\n\"x\"\n[1,\n 2]\0"s, "malformed call: the arguments hold a zero byte at line 2, column 4"},
      {"bytes\n\"x\"\n\0"s, "malformed call: the arguments hold a zero byte at line 1, column 1"},
  };
  for (const auto& [text, reason] : cases) EXPECT_EQ(error_of(text), reason) << text;

  // Texts the JSON reader fails on, each holding a marker that must not come
  // back: in a string, a literal, a number, a key.
  const std::pair<const char*, const char*> args[] = {
      {R"({"a":"\ud800 secret"})", "parse error at line 1, column 13: syntax error while parsing value - invalid string: "
                                   "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
      {"{\"secret\"", "parse error at line 1, column 10: syntax error while parsing object separator - unexpected "
                       "end of input; expected ':'"},
      {"{} secret", "parse error at line 1, column 4: syntax error while parsing value - invalid literal; expected "
                    "end of input"},
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
           "'[', '{', or a literal"},
      {"secret", "parse error at line 1, column 1: syntax error while parsing value - invalid literal"},
      {"[1,]", "parse error at line 1, column 4: syntax error while parsing value - unexpected ']'; expected "
               "'[', '{', or a literal"},
      {"[\"secret\nsecret\"]", "parse error at line 2, column 0: syntax error while parsing value - invalid "
                                "string: control character U+000A (LF) must be escaped to \\u000A or \\n"},
      {"[1e99999]", "number overflow parsing at line 1, column 9"},
  };
  // Each bad argument text is checked under both an application command and a plugin command. In
  // every case the reason must be the fixed prefix followed by the JSON reader's position and
  // category.
  for (const auto& [text, what] : args) {
    for (const char* cmd : {"\"download_file\"", "\"plugin:window|theme\""}) {
      const std::string reason = error_of(std::string("json\n") + cmd + "\n" + text);
      EXPECT_EQ(reason, "malformed call: the arguments are not JSON: " + std::string(what)) << text;
    }
  }
}

}  // namespace
