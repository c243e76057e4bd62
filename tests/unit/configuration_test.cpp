// The configuration records: reading the application configuration text
// (values, both record forms, error texts with line and column), writing a
// window's settings, and the number and value wording they share.

#include "app/configuration.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "records/json_text.hpp"

namespace {

using namespace std::string_literals;
using wisp::read_app_config;
using wisp::WindowConfig;
using wisp::WispConfig;

// The file is read in binary mode so its bytes, including line ends, stay unchanged. The line and
// column numbers in the edited-text error cases depend on this.
std::string builtin_text() {
  std::ifstream in(TEST_SOURCE_DIR "/config/app.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "ok", or the error's display text.
std::string outcome(std::string_view text) {
  // The error's display text includes its position, which is what every error case compares.
  auto result = read_app_config(text);
  return result.ok() ? "ok" : result.error().to_string();
}

// If `from` is absent, the expectation reports it, and `replace` at `npos` then throws
// `std::out_of_range`, ending the test.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

const char* const kStartUrl =
    "https://desk.tandrel.example:466/logindesk?clientCode=103&clientVersion=v1.0.3";

// A small valid text: one window in array form, records otherwise objects.
const std::string kWindowArray =
    R"(["u",false,true,1,2.5,true,"web",false,true,false,"Ctrl+Q"])";
// Wraps a `windows` value in a complete object-form config. The user agent is `["m","l","w"]`, the
// tray is true only for `windows`, and the path and proxy are given.
std::string small_config(std::string_view windows) {
  return std::string(R"({"windows":)") + std::string(windows) +
         R"(,"user_agent":["m","l","w"],"system_tray":{"windows":true,"linux":false,"macos":false},)"
         R"("system_tray_path":"p","proxy_url":""})";
}

TEST(ConfigurationRead, BuiltInTextReadsIntoItsValues) {
  auto result = read_app_config(builtin_text());
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const WispConfig& c = result.value();
  ASSERT_EQ(c.windows.size(), 1u);
  // A default `WindowConfig` with only five fields set must equal the built-in window. So every
  // other field in the text must hold its default: false, or empty text.
  WindowConfig w;
  w.url = kStartUrl;
  w.width = 772;
  w.height = 562;
  w.resizable = true;
  w.url_type = "web";
  EXPECT_EQ(c.windows[0], w);
  EXPECT_EQ(c.user_agent.linux,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/108.0.0.0 Safari/537.36");
  EXPECT_EQ(c.user_agent.windows.substr(0, 40), "Mozilla/5.0 (Windows NT 10.0; Win64; x64");
  EXPECT_EQ(c.user_agent.macos.substr(0, 24), "Mozilla/5.0 (Macintosh; ");
  // In positional order macOS, Linux, Windows, the built-in tray is shown only on Linux.
  EXPECT_EQ(c.system_tray, (wisp::PlatformSpecific<bool>{false, true, false}));
  EXPECT_EQ(c.system_tray_path, "kx_nsis/kxlogo.ico");
  EXPECT_EQ(c.proxy_url, "");
}

TEST(ConfigurationRead, BothRecordFormsAndMemberOrderReadAlike) {
  auto result = read_app_config(small_config("[" + kWindowArray + "]"));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const WindowConfig& w = result->windows.at(0);
  // The aggregate order is url, hide_title_bar, fullscreen, width, height, resizable, url_type,
  // always_on_top, dark_mode, disabled_web_shortcuts, activation_shortcut. This is the order of
  // the 11 positions in the array form.
  EXPECT_EQ(w, (WindowConfig{"u", false, true, 1.0, 2.5, true, "web", false, true, false, "Ctrl+Q"}));
  EXPECT_EQ(result->user_agent, (wisp::PlatformSpecific<std::string>{"m", "l", "w"}));
  // `small_config` gives `{"windows":true,"linux":false,"macos":false}`, which reads as
  // `{false,false,true}`: the positional order is macOS, Linux, Windows.
  EXPECT_EQ(result->system_tray, (wisp::PlatformSpecific<bool>{false, false, true}));

  // The same window as an object with its members shuffled and unknown
  // members of every kind in between.
  const std::string object = R"({"activation_shortcut":"Ctrl+Q","x":{"a":[1,{"b":null}],"c":"\u00e9"},)"
                             R"("url_type":"web","height":2.5,"width":1,"url":"u","fullscreen":true,)"
                             R"("y":-1.5e3,"hide_title_bar":false,"resizable":true,"dark_mode":true,)"
                             R"("always_on_top":false,"z":[],"disabled_web_shortcuts":false})";
  // The unknown members `x`, `y` and `z` are skipped whatever their nesting or number format, and
  // the shuffled order does not matter.
  auto again = read_app_config(small_config("[" + object + "]"));
  ASSERT_TRUE(again.ok()) << again.error().to_string();
  EXPECT_EQ(again->windows.at(0), w);

  // Whole config in array form, an empty window list, whitespace around.
  auto whole = read_app_config(" \t\r\n[[],[\"m\",\"l\",\"w\"],[true,true,true],\"p\",\"\"]\n ");
  ASSERT_TRUE(whole.ok()) << whole.error().to_string();
  EXPECT_TRUE(whole->windows.empty());
  EXPECT_TRUE(whole->system_tray.windows);
}

TEST(ConfigurationRead, FieldValues) {
  struct Case {
    std::string width;
    double expected;
  };
  // Integer, fraction and exponent spellings all read to the same double. The integer
  // `18446744073709551616` is one past the largest `uint64_t` and still reads as a double.
  // `1e-400` underflows to zero rather than failing, unlike `1e400` in a later case.
  const Case cases[] = {
      {"772", 772.0},
      {"772.0", 772.0},
      {"7.72e2", 772.0},
      {"-0", -0.0},
      {"1E-2", 0.01},
      {"0.1", 0.1},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"1e-400", 0.0},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
  };
  for (const auto& c : cases) {
    // The width is spliced into the fourth position of an array-form window.
    auto window = R"([["u",false,true,)" + c.width + R"(,1,true,"web",false,true,false,""]])";
    auto result = read_app_config(small_config(window));
    ASSERT_TRUE(result.ok()) << c.width << ": " << result.error().to_string();
    double got = result->windows.at(0).width;
    EXPECT_EQ(got, c.expected) << c.width;
    // `-0.0 == 0.0` holds, so the sign is checked separately to prove `-0` keeps its minus sign.
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.width;
  }

  // Escapes in texts are decoded, an escaped zero byte too.
  auto window = R"([["a\"b\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00\u0000",false,true,1,1,true,"web",false,true,false,""]])";
  auto result = read_app_config(small_config(window));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  // The expected value holds the UTF-8 bytes of each escaped code point. The `s` suffix keeps the
  // final zero byte, which building from a plain C string would drop.
  EXPECT_EQ(result->windows.at(0).url, "a\"b\\/\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80\0"s);
}

TEST(ConfigurationRead, ErrorsOfTheBuiltInTextEdited) {
  // Every position below refers to the lines and columns of the built-in file, so reformatting
  // that file changes these expectations.
  const std::string text = builtin_text();
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      // Keys are case-sensitive: "URL" is skipped and `url` is then missing,
      // reported at the window's closing brace.
      {replaced(text, "\"url\":", "\"URL\":"), "missing field `url` at line 15 column 9"},
      // A repeated key is an error even with the same value; it is reported
      // at the second key.
      {replaced(text, "\"dark_mode\": false,\n",
                "\"dark_mode\": false,\n            \"dark_mode\": false,\n"),
       "duplicate field `dark_mode` at line 13 column 23"},
      {replaced(text, "\"width\": 772,", "\"width\": \"772\","),
       "invalid type: string \"772\", expected f64 at line 8 column 26"},
      {replaced(text, "\"resizable\": true", "\"resizable\": 1"),
       "invalid type: integer `1`, expected a boolean at line 10 column 26"},
      {replaced(text, "\"proxy_url\": \"\"", "\"proxy_url\": null"),
       "invalid type: null, expected a string at line 29 column 21"},
      {replaced(text, "\"linux\": true", "\"linux\": 1.5"),
       "invalid type: floating point `1.5`, expected a boolean at line 24 column 20"},
      {replaced(text, "\"system_tray_path\": \"kx_nsis/kxlogo.ico\",", ""),
       "missing field `system_tray_path` at line 30 column 1"},
      {text + "x", "trailing characters at line 31 column 1"},
      {text + "{}", "trailing characters at line 31 column 1"},
      {replaced(text, "\"width\": 772,", "\"width\": 772"),
       "expected `,` or `}` at line 9 column 13"},
  };
  // Each edit is checked against one exact message, position included.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected);
  // Whitespace after the value is accepted, unlike any other trailing text.
  EXPECT_EQ(outcome(text + " \t\r\n"), "ok");
  // `772.0` reads as well as `772`, because the width field is a double.
  EXPECT_EQ(outcome(replaced(text, "\"width\": 772,", "\"width\": 772.0,")), "ok");
}

TEST(ConfigurationRead, ErrorTextsAndPositions) {
  const std::string nested127 = std::string(126, '[') + std::string(126, ']');
  const std::string nested128 = std::string(127, '[') + std::string(127, ']');
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"5", "invalid type: integer `5`, expected struct WispConfig at line 1 column 1"},
      {"-12", "invalid type: integer `-12`, expected struct WispConfig at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected struct WispConfig at line 1 column 3"},
      {"\"a\\\"\"", "invalid type: string \"a\\\"\", expected struct WispConfig at line 1 column 5"},
      {"true", "invalid type: boolean `true`, expected struct WispConfig at line 1 column 4"},
      {"null", "invalid type: null, expected struct WispConfig at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      // Record shape.
      {"[]", "invalid length 0, expected struct WispConfig with 5 elements at line 1 column 2"},
      {"[[]]", "invalid length 1, expected struct WispConfig with 5 elements at line 1 column 4"},
      {"[[],[\"m\"]]",
       "invalid length 1, expected struct PlatformSpecific with 3 elements at line 1 column 9"},
      {"{\"windows\":[]}", "missing field `user_agent` at line 1 column 14"},
      {"{\"windows\":[],\"windows\":[]}", "duplicate field `windows` at line 1 column 23"},
      {"{\"windows\":{}}", "invalid type: map, expected a sequence at line 1 column 11"},
      {"{\"windows\":5}", "invalid type: integer `5`, expected a sequence at line 1 column 12"},
      {"{\"windows\":[5]}",
       "invalid type: integer `5`, expected struct WindowConfig at line 1 column 13"},
      {"{\"windows\":[],\"user_agent\":[\"m\",\"l\",\"w\",]",
       "trailing comma at line 1 column 41"},
      {"{\"windows\":[],\"user_agent\":[\"m\",\"l\",\"w\",\"x\"]",
       "trailing characters at line 1 column 41"},
      // Malformed JSON.
      {"{\"windows\" 5}", "expected `:` at line 1 column 12"},
      {"{\"windows\":[],}", "trailing comma at line 1 column 15"},
      {"{\"windows\":[] \"x\":1}", "expected `,` or `}` at line 1 column 15"},
      {"{\"windows\":[[] 1]}",
       "invalid length 0, expected struct WindowConfig with 11 elements at line 1 column 14"},
      {"{\"x\":[[] 1]}", "expected `,` or `]` at line 1 column 10"},
      {"{5:1}", "key must be a string at line 1 column 2"},
      {"{\"windows\":[", "EOF while parsing a list at line 1 column 12"},
      {"{\"windows\":[]", "EOF while parsing an object at line 1 column 13"},
      {"{\"windows", "EOF while parsing a string at line 1 column 9"},
      {"{\"a\\q\":1}", "invalid escape at line 1 column 5"},
      {"{\"\\uDC00\":1}", "lone leading surrogate in hex escape at line 1 column 8"},
      {"{\"\\uD800\\uD800\":1}", "lone leading surrogate in hex escape at line 1 column 14"},
      {"{\"\\uD800x\":1}", "unexpected end of hex escape at line 1 column 9"},
      {"{\"a\tb\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"{\"a\xff\":1}", "invalid unicode code point at line 1 column 5"},
      {"{\"\xc0\x80\":1}", "invalid unicode code point at line 1 column 5"},
      {"{\"\xed\xa0\x80\":1}", "invalid unicode code point at line 1 column 6"},
      {"{\"\xf4\x90\x80\x80\":1}", "invalid unicode code point at line 1 column 7"},
      {"{\"\xe2\x82\":1}", "invalid unicode code point at line 1 column 5"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      {"{\"x\":1.}", "invalid number at line 1 column 8"},
      {"{\"x\":-}", "invalid number at line 1 column 7"},
      {"{\"x\":[1,]}", "expected value at line 1 column 9"},
      {"{\"x\":tru}", "expected ident at line 1 column 9"},
      {"[[[\"u\",false,false,1e400", "number out of range at line 1 column 24"},
      {"[[[\"u\",false,false,1.", "EOF while parsing a value at line 1 column 21"},
      {"[[[\"u\",false,false,01", "invalid number at line 1 column 21"},
      // Window records in array form.
      {"[[[\"u\",false,false,1,2,true,\"web\",false,false,false]]]",
       "invalid length 10, expected struct WindowConfig with 11 elements at line 1 column 52"},
      {"[[[\"u\",false,false,1,2,true,\"web\",false,false,false,\"\",]]]",
       "trailing comma at line 1 column 56"},
      {"[[[\"u\",false,false,1,2,true,\"web\",false,false,false,\"\",0]]]",
       "trailing characters at line 1 column 56"},
      // Nesting: the record is level 1, an ignored value may go 126 deeper.
      {"{\"x\":" + nested128 + "}", "recursion limit exceeded at line 1 column 132"},
      {"{\"x\":" + nested127 + "}", "missing field `windows` at line 1 column 258"},
  };
  // The text is streamed with a failure, since many rows differ by a single character.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
  // The raw error parts.
  auto result = read_app_config("{\n  \"windows\": [],\n  \"windows\"");
  ASSERT_FALSE(result.ok());
  // `message` holds only the error phrase, and the position is kept in `line` and `column`.
  EXPECT_EQ(result.error().message, "duplicate field `windows`");
  EXPECT_EQ(result.error().line, 3u);
  EXPECT_EQ(result.error().column, 11u);
}

TEST(ConfigurationRead, RecordNamesAndFieldPositions) {
  // Each record's reader names its record where a value of another kind
  // stands in its place.
  struct Case {
    std::string text;
    std::string expected;
  };
  // A record read from a value of another kind names its own struct, and a `PlatformSpecific` is
  // named the same way for both fields that use it.
  const Case cases[] = {
      {"false", "invalid type: boolean `false`, expected struct WispConfig at line 1 column 5"},
      {R"({"windows":["u"]})", "invalid type: string \"u\", expected struct WindowConfig at line 1 column 15"},
      {R"({"windows":[],"user_agent":"l"})",
       "invalid type: string \"l\", expected struct PlatformSpecific at line 1 column 30"},
      {R"({"windows":[],"user_agent":["m","l","w"],"system_tray":0})",
       "invalid type: integer `0`, expected struct PlatformSpecific at line 1 column 56"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;

  // A key fills the field declared at its position: the object form, keys
  // shuffled, reads as the array form with each value in its field's place.
  // Keys that name no field ("URL" beside "url", "inject") are passed over.
  const std::string array =
      R"([[["u",false,true,1,2.5,true,"local",false,true,false,"Alt+A"]],["m","l","w"],)"
      R"([false,false,true],"path","proxy"])";
  const std::string object =
      R"({"proxy_url":"proxy","inject":"x","system_tray":{"windows":true,"linux":false,"macos":false},)"
      R"("windows":[{"activation_shortcut":"Alt+A","URL":"x","url_type":"local","dark_mode":true,)"
      R"("always_on_top":false,"disabled_web_shortcuts":false,"resizable":true,"height":2.5,"width":1,)"
      R"("fullscreen":true,"hide_title_bar":false,"url":"u"}],)"
      R"("user_agent":{"windows":"w","macos":"m","linux":"l"},"system_tray_path":"path"})";
  // The two forms must give equal records field by field, even though the object's keys and the
  // user-agent keys are in a different order.
  auto by_position = read_app_config(array);
  auto by_key = read_app_config(object);
  ASSERT_TRUE(by_position.ok()) << by_position.error().to_string();
  ASSERT_TRUE(by_key.ok()) << by_key.error().to_string();
  EXPECT_EQ(*by_key, *by_position);
  EXPECT_EQ(by_key->proxy_url, "proxy");
  EXPECT_EQ(by_key->windows.at(0).url, "u");
  EXPECT_EQ(by_key->windows.at(0).url_type, "local");
  EXPECT_EQ(by_key->windows.at(0).activation_shortcut, "Alt+A");
  EXPECT_EQ(by_key->user_agent.windows, "w");
  EXPECT_TRUE(by_key->system_tray.windows);
}

// The written window is compact: members follow the field order, no spaces are added, and whole
// numbers keep `.0`.
TEST(ConfigurationWrite, BuiltInFirstWindow) {
  auto result = read_app_config(builtin_text());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(wisp::write_window_config(result->windows.at(0)),
            R"({"url":"https://desk.tandrel.example:466/logindesk?clientCode=103&clientVersion=v1.0.3",)"
            R"("hide_title_bar":false,"fullscreen":false,"width":772.0,"height":562.0,"resizable":true,)"
            R"("url_type":"web","always_on_top":false,"dark_mode":false,"disabled_web_shortcuts":false,)"
            R"("activation_shortcut":""})");
}

TEST(ConfigurationWrite, TextsAndNumbers) {
  struct TextCase {
    std::string text;
    std::string written;
  };
  const TextCase texts[] = {
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/path/", R"("/path/")"},
      {"\x7f\xc3\xa9\xe2\x80\xa8", "\"\x7f\xc3\xa9\xe2\x80\xa8\""},
  };
  for (const auto& c : texts) {
    WindowConfig w;
    w.url = c.text;
    std::string out = wisp::write_window_config(w);
    // `url` is the first member, so the text before `,"hide_title_bar"` is exactly the opening
    // brace plus the written url.
    EXPECT_EQ(out.substr(0, out.find(",\"hide_title_bar\"")), "{\"url\":" + c.written);
  }

  struct NumberCase {
    double value;
    std::string written;
  };
  // A non-finite width has no JSON number, so it is written as `null`.
  const NumberCase numbers[] = {
      {772.0, "772.0"},
      {0.5, "0.5"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : numbers) {
    WindowConfig w;
    w.width = c.value;
    std::string out = wisp::write_window_config(w);
    // The default height is zero and is written as `0.0`, which anchors the match right after the
    // width.
    EXPECT_NE(out.find(",\"width\":" + c.written + ",\"height\":0.0,"), std::string::npos) << out;
  }

  // What is written reads back to the same record.
  WindowConfig w{"x\"\\\n\x01/", true, false, 0.1, 1e300, false, "local", true, false, true, "Alt+A"};
  std::string window = wisp::write_window_config(w);
  auto result = read_app_config(small_config("[" + window + "]"));
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result->windows.at(0), w);
}

TEST(JsonText, ShortestNumberLayout) {
  struct Case {
    double value;
    std::string text;
  };
  // Values from 1e-5 up to below 1e16 are written in plain decimal, and whole values get `.0`.
  // Values outside that range use exponent form with no `+` and no leading zeros.
  // `9007199254740993` is 2^53+1, which a double cannot hold, so it is printed as the stored 2^53
  // value.
  const Case cases[] = {
      {772, "772.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.3, "0.3"},
      {1.0 / 3, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.2345e20, "1.2345e20"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-1e100, "-1e100"},
  };
  // Each value's text also serves as the failure label.
  for (const auto& c : cases) EXPECT_EQ(wisp::json_text::format_f64(c.value), c.text) << c.text;
}

TEST(JsonText, WordsForWhatWasFound) {
  namespace jt = wisp::json_text;
  // Scalars name their kind and value, while arrays and maps name only their kind.
  EXPECT_EQ(jt::unexpected(shell::Json(nullptr)), "null");
  EXPECT_EQ(jt::unexpected(shell::Json(false)), "boolean `false`");
  EXPECT_EQ(jt::unexpected(shell::Json(5)), "integer `5`");
  EXPECT_EQ(jt::unexpected(shell::Json(-5)), "integer `-5`");
  EXPECT_EQ(jt::unexpected(shell::Json(1.5)), "floating point `1.5`");
  // An integral float keeps its `.0`, so it is never worded as an integer.
  EXPECT_EQ(jt::unexpected(shell::Json(2.0)), "floating point `2.0`");
  EXPECT_EQ(jt::unexpected(shell::Json("x")), "string \"x\"");
  EXPECT_EQ(jt::unexpected(shell::Json::array()), "sequence");
  EXPECT_EQ(jt::unexpected(shell::Json::object()), "map");
  EXPECT_EQ(jt::unexpected_unsigned(18446744073709551615ull), "integer `18446744073709551615`");
  EXPECT_EQ(jt::unexpected_float(1e20), "floating point `1e20`");
  EXPECT_EQ(jt::unexpected_string(std::string("q\"\\\n\t\r\0\x01\x7f\xc3\xa9'", 12)),
            "string \"q\\\"\\\\\\n\\t\\r\\0\\u{1}\\u{7f}\xc3\xa9'\"");
  EXPECT_EQ(jt::unexpected_string("\xc2\x85\xe2\x80\x8b\xef\xbb\xbf\xff\xe2\x82"),
            "string \"\\u{85}\\u{200b}\\u{feff}\xff\xe2\x82\"");
  // These are the same phrases seen in the read errors above, before their `at line L column C`
  // suffix.
  EXPECT_EQ(jt::invalid_type("null", "a string"), "invalid type: null, expected a string");
  EXPECT_EQ(jt::invalid_value("integer `7`", "a port"), "invalid value: integer `7`, expected a port");
  EXPECT_EQ(jt::invalid_length(2, "x"), "invalid length 2, expected x");
  EXPECT_EQ(jt::missing_field("url"), "missing field `url`");
  EXPECT_EQ(jt::duplicate_field("url"), "duplicate field `url`");
}

}  // namespace
