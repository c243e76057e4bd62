// Reading a page call's message text into the call's name and arguments.
// Runs on a worker thread: the JavaScript engine signals the main thread, and
// nothing here may depend on what a signal handler leaves behind.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/utf8.hpp"

namespace shell {
namespace {

constexpr std::string_view kMalformed = "malformed call: ";
constexpr std::string_view kPluginPrefix = "plugin:";

Error malformed(std::string_view what) { return make_error(std::string(kMalformed) + std::string(what)); }

// "line L, column C" of byte `at` of `text`, both counted from 1, columns
// in bytes, as the JSON reader counts them.
std::string position_of(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  const std::size_t line_start = before.rfind('\n');
  const std::size_t lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t column = line_start == std::string_view::npos ? at : at - line_start - 1;
  return "line " + std::to_string(lines + 1) + ", column " + std::to_string(column + 1);
}

// Builds the arguments' JSON value from parser events. With `tagged` set, a
// string `tag` + n stands for the byte list n sent beside the text and
// becomes one binary value, so a file's bytes never become a tree of
// millions of values.
class TreeBuilder {
 public:
  TreeBuilder(bool tagged, std::string_view tag, std::vector<RawBytes>& lists)
      : tagged_(tagged), tag_(tag), lists_(lists), used_(lists.size(), false) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(Json::number_integer_t n) { return put(Json(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return put(Json(n)); }
  bool number_float(Json::number_float_t n, const std::string&) { return put(Json(n)); }
  bool string(std::string& s) {
    if (tagged_ && !tag_.empty() && std::string_view(s).substr(0, tag_.size()) == tag_) {
      const std::string_view digits = std::string_view(s).substr(tag_.size());
      std::size_t n = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec != std::errc() || end != digits.data() + digits.size() || n >= lists_.size()) {
        error_ = "the arguments name a list of bytes that was not sent";
        return false;
      }
      if (used_[n]) {
        error_ = "the arguments name a list of bytes twice";
        return false;
      }
      used_[n] = true;
      return put(Json::binary(std::move(lists_[n])));
    }
    return put(Json(std::move(s)));
  }
  bool binary(Json::binary_t& b) { return put(Json(std::move(b))); }
  bool start_object(std::size_t) {
    open_.push_back(Open{Json::object(), {}});
    return true;
  }
  bool key(std::string& k) {
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open_.push_back(Open{Json::array(), {}});
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t at, const std::string& last_read, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at ..." without the tag,
    // and without the text it read last: an error never repeats the call.
    std::string what = e.what();
    if (auto end = what.find("] "); what.rfind("[json.", 0) == 0 && end != std::string::npos) what.erase(0, end + 2);
    const std::string quoted = "'" + last_read + "'";
    if (const auto read = what.find("; last read: " + quoted); read != std::string::npos) {
      what.erase(read, quoted.size() + 13);
    } else if (const auto parsing = what.find(" " + quoted); parsing != std::string::npos) {
      what.erase(parsing, quoted.size() + 1);
    }
    error_ = std::move(what);
    error_at_ = at;
    parse_failed_ = true;
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }
  std::size_t error_at() const { return error_at_; }
  bool parse_failed() const { return parse_failed_; }

 private:
  struct Open {
    Json value;       // the object or array being filled
    std::string key;  // an object's member to come
  };

  bool put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Open& top = open_.back();
    if (top.value.is_object()) top.value[top.key] = std::move(value);
    else top.value.push_back(std::move(value));
    return true;
  }

  bool close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    return put(std::move(done.value));
  }

  bool tagged_;
  std::string_view tag_;
  std::vector<RawBytes>& lists_;
  std::vector<bool> used_;
  std::vector<Open> open_;
  Json root_;
  std::string error_;
  std::size_t error_at_ = 0;  // bytes read when reading failed
  bool parse_failed_ = false;
};

}  // namespace

Result<InvokeMessage> read_invoke_message(std::string_view text, std::vector<RawBytes> lists) {
  const std::size_t kind_end = text.find('\n');
  if (kind_end == std::string_view::npos) return malformed("the message has no command name");
  const std::string_view kind_line = text.substr(0, kind_end);
  // "json <tag>": byte lists come as strings beginning with the tag.
  const std::size_t space = kind_line.find(' ');
  const std::string_view kind = kind_line.substr(0, space);
  const std::string_view tag = space == std::string_view::npos ? std::string_view() : kind_line.substr(space + 1);
  if (!((kind == "json" && (space == std::string_view::npos || !tag.empty())) || kind_line == "bytes") ||
      kind_line.find('\0') != std::string_view::npos) {
    return malformed("the kind of call on its first line is unknown");
  }

  const std::size_t cmd_end = text.find('\n', kind_end + 1);
  if (cmd_end == std::string_view::npos) return malformed("the message has no arguments");
  const std::string_view cmd_text = text.substr(kind_end + 1, cmd_end - kind_end - 1);
  // The JSON reader takes a zero byte for the end of its input.
  Json cmd = cmd_text.find('\0') == std::string_view::npos ? Json::parse(cmd_text, nullptr, false) : Json();
  if (!cmd.is_string()) return malformed("the command name on the second line is not a JSON string");

  InvokeMessage message;
  message.cmd = cmd.get<std::string>();
  const std::string_view args = text.substr(cmd_end + 1);
  if (const std::size_t zero = args.find('\0'); zero != std::string_view::npos) {
    return malformed("the arguments hold a zero byte at " + position_of(args, zero));
  }
  if (kind == "bytes") {
    if (!args.empty() || lists.size() != 1) return malformed("the bytes were not sent as one list");
    message.payload = std::move(lists[0]);
    return message;
  }
  // Byte lists are sent apart for the application's commands, which read
  // files' bytes; plugins read their arguments as plain JSON.
  TreeBuilder builder(message.cmd.rfind(kPluginPrefix, 0) != 0, tag, lists);
  if (!Json::sax_parse(args.begin(), args.end(), &builder)) {
    if (!builder.parse_failed()) return malformed(builder.error());
    // Reading errors other than syntax errors do not say where they are.
    std::string what = builder.error();
    if (what.rfind("parse error at ", 0) != 0) what += " at " + position_of(args, std::min(builder.error_at(), args.size()));
    return malformed("the arguments are not JSON: " + what);
  }
  message.payload = builder.take();
  return message;
}

}  // namespace shell
