// Reading a page call's message text into the call's name and arguments.
// Runs on a worker thread: the JavaScript engine signals the main thread, and
// nothing here may depend on what a signal handler leaves behind.

#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/ipc.hpp"

namespace shell {
namespace {

constexpr std::string_view kMalformed = "malformed call: ";
constexpr std::string_view kPluginPrefix = "plugin:";

Error malformed(std::string_view what) { return make_error(std::string(kMalformed) + std::string(what)); }

constexpr std::string_view kNotBytes = "a list of bytes holds a character above U+00FF";

// A list of bytes from its UTF-8 text, one character U+0000 to U+00FF a byte;
// nothing when another character comes.
std::optional<RawBytes> bytes_of(std::string_view text) {
  RawBytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
    } else if ((c == 0xc2 || c == 0xc3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xc0) == 0x80) {
      out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3f)));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The first `n` bytes of `text` for an error message.
std::string shown(std::string_view text, std::size_t n = 40) {
  return text.size() <= n ? std::string(text) : std::string(text.substr(0, n)) + "…";
}

// Builds the arguments' JSON value from parser events. With `tagged` set, a
// string `tag` + n stands for the byte list n sent beside the text and
// becomes one binary value, so a file's bytes never become a tree of
// millions of values.
class TreeBuilder {
 public:
  TreeBuilder(bool tagged, std::string_view tag, std::span<const std::string_view> lists)
      : tagged_(tagged), tag_(tag), lists_(lists) {}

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
        error_ = "the list of bytes `" + shown(s) + "` was not sent";
        return false;
      }
      auto bytes = bytes_of(lists_[n]);
      if (!bytes) {
        error_ = kNotBytes;
        return false;
      }
      return put(Json::binary(std::move(*bytes)));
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at ..." without the tag.
    std::string what = e.what();
    if (auto end = what.find("] "); what.rfind("[json.", 0) == 0 && end != std::string::npos) what.erase(0, end + 2);
    error_ = std::move(what);
    parse_failed_ = true;
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }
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
  std::span<const std::string_view> lists_;
  std::vector<Open> open_;
  Json root_;
  std::string error_;
  bool parse_failed_ = false;
};

}  // namespace

Result<InvokeMessage> read_invoke_message(std::string_view text, std::span<const std::string_view> lists) {
  const std::size_t kind_end = text.find('\n');
  if (kind_end == std::string_view::npos) return malformed("the message has no command name");
  const std::string_view kind_line = text.substr(0, kind_end);
  // "json <tag>": byte lists come as strings beginning with the tag.
  const std::size_t space = kind_line.find(' ');
  const std::string_view kind = kind_line.substr(0, space);
  const std::string_view tag = space == std::string_view::npos ? std::string_view() : kind_line.substr(space + 1);
  if (!((kind == "json" && (space == std::string_view::npos || !tag.empty())) || kind_line == "bytes")) {
    return malformed("unknown kind `" + shown(kind_line) + "`");
  }

  const std::size_t cmd_end = text.find('\n', kind_end + 1);
  if (cmd_end == std::string_view::npos) return malformed("the message has no arguments");
  const std::string_view cmd_text = text.substr(kind_end + 1, cmd_end - kind_end - 1);
  Json cmd = Json::parse(cmd_text, nullptr, false);
  if (!cmd.is_string()) return malformed("the command name is not a JSON string: " + shown(cmd_text));

  InvokeMessage message;
  message.cmd = cmd.get<std::string>();
  const std::string_view args = text.substr(cmd_end + 1);
  if (kind == "bytes") {
    if (!args.empty() || lists.size() != 1) return malformed("the bytes were not sent as one list");
    auto bytes = bytes_of(lists[0]);
    if (!bytes) return malformed(kNotBytes);
    message.payload = std::move(*bytes);
    return message;
  }
  // Byte lists are sent apart for the application's commands, which read
  // files' bytes; plugins read their arguments as plain JSON.
  TreeBuilder builder(message.cmd.rfind(kPluginPrefix, 0) != 0, tag, lists);
  if (!Json::sax_parse(args.begin(), args.end(), &builder)) {
    return malformed(builder.parse_failed() ? "the arguments are not JSON: " + builder.error() : builder.error());
  }
  message.payload = builder.take();
  return message;
}

}  // namespace shell
