#include "bridge.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>

#include "ipc_internal.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace shell::embedded {
extern const std::string_view bridge_js;
extern const std::string_view devtools_js;
}  // namespace shell::embedded

namespace shell {

// Hands a web view's calls to the application strictly in the order the page
// posted them. Each accepted message takes a number on arrival; once read on
// a worker, its call waits here until every call numbered before it has been
// handed on or has failed to read. Used on the main loop only.
class CallOrder {
 public:
  std::uint64_t take_number() { return next_number_++; }

  // The call numbered `number` is read (`read`), or failed to read and has
  // been answered. The window is held weakly while the call waits: the
  // window owns this queue.
  void arrive(std::uint64_t number, std::shared_ptr<Invoke> call, std::weak_ptr<Window> window, bool read) {
    if (closed_) return;
    Waiting& place = waiting_[number];
    if (read) {
      place.window = std::move(window);
      place.call = std::move(call);
    }
    for (auto next = waiting_.find(next_to_hand_); !closed_ && next != waiting_.end();
         next = waiting_.find(next_to_hand_)) {
      Waiting turn = std::move(next->second);
      waiting_.erase(next);
      ++next_to_hand_;
      if (!turn.call) continue;  // answered when its reading failed
      turn.call->window = turn.window.lock();
      if (!turn.call->window) continue;  // the window is gone: the dropped call answers
      turn.call->app->handle_invoke(std::move(*turn.call));
    }
  }

  // Drops the waiting calls, and any that arrive later.
  void close() {
    closed_ = true;
    waiting_.clear();
  }
  bool closed() const { return closed_; }

 private:
  struct Waiting {
    std::shared_ptr<Invoke> call;  // none when the message failed to read
    std::weak_ptr<Window> window;
  };
  std::uint64_t next_number_ = 0;
  std::uint64_t next_to_hand_ = 0;
  std::map<std::uint64_t, Waiting> waiting_;
  bool closed_ = false;
};

// A stretch of one part of a call: the whole part, or one of the pieces a
// long call comes in.
struct Piece {
  GRef<JSCValue> text;
  std::size_t part = 0;
  std::size_t length = 0;  // in UTF-16 code units
};

// The pieces of a long call, as they arrive, until its "end" post.
struct CallPieces {
  std::vector<Piece> pieces;
  double size = 0;
  std::string failure;  // why the call is refused at its end, once known

  void refuse(std::string why) {
    failure = std::move(why);
    pieces.clear();  // let go of what the page sent
  }
};

namespace {

constexpr const char* kChannel = "shellIpc";

// Characters of all the parts of one message: enough for a 64 MiB byte array
// even written out as a JSON list (up to four characters a byte), with room
// for the rest of the call.
constexpr double kMaxMessageSize = 272.0 * 1024 * 1024;

constexpr std::string_view kForeignText = "refused: the call did not come through the page's own bridge";
constexpr std::string_view kTooLongText = "refused: the call's message is longer than 272 MiB";

// Lists of bytes one call may send beside its text. A command of the
// application reads one list a call (the page's download script sends a
// file's bytes as one list); the rest is room for arguments holding other
// small arrays of integers, which the bridge sends as lists too. The engine
// hands every list to the main loop as a string of its own, all of them at
// once before our handler runs, so their number is what bounds that work.
constexpr double kMaxByteLists = 1024;
constexpr std::string_view kTooManyListsText = "malformed call: more than 1024 lists of bytes in one call";

// Characters one post of the bridge carries at most. The engine takes each
// post on the main loop as a whole before our handler runs, so a longer call
// comes in pieces of this size, a post each, then an "end" post that stands
// for the call. A piece takes the engine a few milliseconds.
constexpr double kPieceChars = 1 << 20;
// Pieces one call may have: enough for the longest call with every list
// ending in a short piece of its own.
constexpr std::size_t kMaxPieces = 272 + 1025 + 64;
constexpr std::string_view kTooManyPiecesText = "malformed call: more than 1361 pieces in one call";
constexpr std::string_view kNoPiecesText = "malformed call: the end of a call whose pieces did not arrive";

// Runs after the plugins' and the application's scripts and before any
// script of the page: from then on the page object cannot be changed.
constexpr const char* kSealScript = "if (window.__SHELL__) Object.freeze(window.__SHELL__);";

void replace_all(std::string& text, std::string_view what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool is_local(const std::string& uri) {
  return uri.rfind(std::string(kLocalScheme) + ":", 0) == 0;
}

std::string random_key() {
  std::random_device rd;
  std::string key;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key.push_back(hex[rd() % 16]);
  return key;
}


std::string_view view_of(GBytes* bytes) {
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  return {static_cast<const char*>(data), size};
}

// A slice of a text, ending before a lone high surrogate so that no
// character is cut in two.
constexpr const char* kSliceFunction =
    "(function (s, a, b) { const c = s.charCodeAt(b - 1);"
    " return s.slice(a, b < s.length && c >= 0xd800 && c <= 0xdbff ? b - 1 : b); })";

// Small functions of a message's own script context, made once a message,
// so that a text's length and its first characters are known, and the text
// copied out a slice at a time, without copying all of it at once. Lengths
// and offsets are numbers of the script (doubles), never cut to 32 bits.
struct TextFunctions {
  GRef<JSCValue> length;
  GRef<JSCValue> slice;

  explicit TextFunctions(JSCContext* context)
      : length(GRef<JSCValue>::adopt(jsc_context_evaluate(context, "(function (s) { return s.length; })", -1))),
        slice(GRef<JSCValue>::adopt(jsc_context_evaluate(context, kSliceFunction, -1))) {}

  // In UTF-16 code units (of a string; of an array, its number of
  // elements); -1 when it cannot be told.
  double length_of(JSCValue* value) const {
    GRef<JSCValue> n = GRef<JSCValue>::adopt(jsc_value_function_call(length.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
    return n && jsc_value_is_number(n.get()) ? jsc_value_to_double(n.get()) : -1;
  }

  // Code units `from` to `to` of the text (one fewer where the last would
  // be a high surrogate cut from its pair); null when no string comes back.
  GRef<JSCValue> slice_of(JSCValue* text, double from, double to) const {
    GRef<JSCValue> piece = GRef<JSCValue>::adopt(jsc_value_function_call(
        slice.get(), JSC_TYPE_VALUE, text, G_TYPE_DOUBLE, from, G_TYPE_DOUBLE, to, G_TYPE_NONE));
    return piece && jsc_value_is_string(piece.get()) ? piece : GRef<JSCValue>();
  }

  // The line that starts at code unit `from`, up to 32 characters of it.
  std::string line_at(JSCValue* text, double from) const {
    GRef<JSCValue> head = slice_of(text, from, from + 32);
    if (!head) return {};
    g_autofree char* head_text = jsc_value_to_string(head.get());
    if (!head_text) return {};
    std::string line(head_text);
    return line.substr(0, line.find('\n'));
  }

  // Whether the text begins with the key line of the page shown.
  bool has_key_line(JSCValue* text, const std::string& key) const {
    if (key.empty()) return false;
    const std::string line = key + "\n";
    GRef<JSCValue> head = slice_of(text, 0, static_cast<double>(line.size()));
    if (!head) return false;
    g_autofree char* head_text = jsc_value_to_string(head.get());
    return head_text && line == head_text;
  }
};

// Characters copied out of the script context in one go: well under a
// millisecond.
constexpr double kSliceChars = 1 << 16;

// Main-loop time one idle step of a copy may take, in microseconds; the
// step ends after the part or slice that crosses it.
constexpr gint64 kStepTime = 3000;

std::string malformed(std::string_view what) { return "malformed call: " + std::string(what); }

// The number of UTF-16 code units the UTF-8 text stands for.
std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) != 0x80) ++n;
    if (byte >= 0xf0) ++n;
  }
  return n;
}

// Reads the copied texts on a worker. A text whose copy is shorter than the
// text itself held a lone surrogate, which the engine does not write out.
Result<InvokeMessage> read_copied(const std::vector<std::string>& texts, const std::vector<std::size_t>& lengths,
                                  std::size_t skip) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (utf16_length(texts[i]) == lengths[i]) continue;
    return make_error(malformed(i == 0 ? "the message text holds a lone surrogate"
                                       : "a list of bytes holds a lone surrogate"));
  }
  const std::vector<std::string_view> lists(texts.begin() + 1, texts.end());
  return read_invoke_message(std::string_view(texts[0]).substr(skip), lists);
}

// Takes one piece of a long call; a piece out of place or over a limit
// refuses the call at its end.
void add_piece(CallPieces& call, const TextFunctions& functions, JSCValue* message, const std::string& index_text) {
  if (!call.failure.empty()) return;
  auto& pieces = call.pieces;
  guint64 part = 0;
  const std::size_t next = pieces.empty() ? 0 : pieces.back().part + 1;
  if (!g_ascii_string_to_unsigned(index_text.c_str(), 10, 0, next, &part, nullptr) ||
      (pieces.empty() ? part != 0 : part + 1 < next)) {
    return call.refuse(malformed("a piece of part " + index_text + " came out of order"));
  }
  if (part > kMaxByteLists) return call.refuse(std::string(kTooManyListsText));
  if (pieces.size() >= kMaxPieces) return call.refuse(std::string(kTooManyPiecesText));
  GRef<JSCValue> text = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, 1));
  if (!text || !jsc_value_is_string(text.get())) return call.refuse(malformed("a piece of the message is not a text"));
  const double length = functions.length_of(text.get());
  call.size += length;
  if (!(length >= 0 && length <= kPieceChars) || call.size > kMaxMessageSize) {
    return call.refuse(std::string(kTooLongText));
  }
  pieces.push_back(Piece{std::move(text), static_cast<std::size_t>(part), static_cast<std::size_t>(length)});
}

// Takes a call's parts and copies their texts out of the script context a
// slice at a time, in idle steps below redraw priority, none of which holds
// the main loop for long; then reads the call on a worker, which gets the
// texts only. The call goes back to the main loop to take its turn.
struct MessageCopy {
  MessageCopy(TextFunctions functions, GRef<JSCValue> message, GRef<JSCValue> text, std::size_t count)
      : functions(std::move(functions)), message(std::move(message)), count(count) {
    const double length = this->functions.length_of(text.get());
    size = length;
    pieces.push_back(Piece{std::move(text), 0, static_cast<std::size_t>(std::max(length, 0.0))});
  }
  // A long call whose pieces have all arrived.
  MessageCopy(TextFunctions functions, std::vector<Piece> arrived)
      : functions(std::move(functions)), count(arrived.size()), pieces(std::move(arrived)) {}

  TextFunctions functions;
  GRef<JSCValue> message;        // the array of parts, until all are taken
  std::size_t count;             // its length, or the number of pieces
  std::vector<Piece> pieces;     // the text, then the lists of bytes, each whole or in pieces
  double size = 0;               // their length so far
  std::vector<std::string> texts;    // the parts' UTF-8 copies so far
  std::vector<std::size_t> lengths;  // the parts' lengths, in UTF-16 code units
  std::size_t piece = 0;
  std::size_t offset = 0;
  std::shared_ptr<Invoke> call;
  std::weak_ptr<Window> window;
  std::size_t skip = 0;  // the key line
  std::weak_ptr<CallOrder> order;
  std::uint64_t number = 0;  // the call's turn

  // Answers a call that cannot be copied, and gives up its turn.
  bool fail(std::string text) {
    call->resolver.reject(std::move(text));
    if (auto calls = order.lock()) calls->arrive(number, nullptr, {}, false);
    return true;
  }

  // Room for a part's whole UTF-8 copy, so that it never moves while it
  // grows: up to two bytes a character in a list of bytes, three in the text.
  void make_room() {
    lengths.assign(pieces.back().part + 1, 0);
    for (const Piece& p : pieces) lengths[p.part] += p.length;
    texts.resize(lengths.size());
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i].reserve(lengths[i] * (i == 0 ? 3 : 2));
  }

  // Takes parts, then copies slices, for a few milliseconds; true when the
  // call is handed to a worker, answered, or dropped with its window.
  bool step() {
    auto calls = order.lock();
    if (!calls || calls->closed()) return true;
    const gint64 end = g_get_monotonic_time() + kStepTime;
    if (!(size >= 0) || size > kMaxMessageSize) return fail(std::string(kTooLongText));
    while (pieces.size() < count) {
      const std::size_t i = pieces.size();
      GRef<JSCValue> part = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(message.get(), static_cast<guint>(i)));
      if (!part || !jsc_value_is_string(part.get())) {
        return fail(malformed("part " + std::to_string(i) + " of the message is not a text"));
      }
      const double length = functions.length_of(part.get());
      size += length;
      if (!(length >= 0) || size > kMaxMessageSize) return fail(std::string(kTooLongText));
      pieces.push_back(Piece{std::move(part), i, static_cast<std::size_t>(length)});
      if (g_get_monotonic_time() >= end) return false;
    }
    message = GRef<JSCValue>();
    if (texts.empty()) make_room();
    while (piece < pieces.size()) {
      Piece& p = pieces[piece];
      if (offset < p.length) {
        const double to = static_cast<double>(std::min(p.length, offset + static_cast<std::size_t>(kSliceChars)));
        GRef<JSCValue> slice = functions.slice_of(p.text.get(), static_cast<double>(offset), to);
        const double taken = slice ? functions.length_of(slice.get()) : -1;
        if (!(taken >= 1 && offset + taken <= p.length)) {
          return fail(malformed("part " + std::to_string(p.part) + " of the message could not be read"));
        }
        g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(slice.get());
        texts[p.part].append(view_of(bytes));
        offset += static_cast<std::size_t>(taken);
      }
      if (offset >= p.length) {
        p.text = GRef<JSCValue>();
        ++piece;
        offset = 0;
      }
      if (piece < pieces.size() && g_get_monotonic_time() >= end) return false;
    }
    spawn([call = std::move(call), texts = std::move(texts), lengths = std::move(lengths), skip = skip,
           order = std::move(order), window = std::move(window), number = number] {
      auto message = read_copied(texts, lengths, skip);
      if (message) call->message = std::move(message).value();
      else call->resolver.reject(message.error().message);
      // Also a call that failed to read goes back: it gives up its turn.
      run_on_main([call, order, window, number, read = message.ok()] {
        if (auto calls = order.lock()) calls->arrive(number, call, window, read);
      });
    });
    return true;
  }
};

// Only receives: the key line and the number of parts are checked here; the
// parts are taken and copied in steps.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  InvokeResolver resolver(std::make_shared<detail::PendingReply>(reply, jsc_value_get_context(value)));
  // Only the bridge of this web view's top frame, on the page shown, knows
  // the key; anything else posting to the channel (another frame, another
  // world, an earlier page) is refused.
  TextFunctions functions(jsc_value_get_context(value));
  GRef<JSCValue> text_value;
  if (jsc_value_is_array(value)) text_value = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, 0));
  if (!text_value || !jsc_value_is_string(text_value.get()) || !functions.has_key_line(text_value.get(), w->key)) {
    resolver.reject(std::string(kForeignText));
    return TRUE;
  }
  const std::size_t skip = w->key.size() + 1;
  const std::string kind = functions.line_at(text_value.get(), static_cast<double>(skip));
  std::unique_ptr<MessageCopy> copy;
  if (g_str_has_prefix(kind.c_str(), "piece ")) {
    if (!w->pieces) w->pieces = std::make_shared<CallPieces>();
    add_piece(*w->pieces, functions, value, kind.substr(6));
    resolver.resolve(nullptr);
    return TRUE;
  }
  if (kind == "end") {
    std::shared_ptr<CallPieces> arrived = std::move(w->pieces);
    if (!arrived || (arrived->failure.empty() && arrived->pieces.empty())) {
      resolver.reject(std::string(kNoPiecesText));
      return TRUE;
    }
    if (!arrived->failure.empty()) {
      resolver.reject(arrived->failure);
      return TRUE;
    }
    copy = std::make_unique<MessageCopy>(std::move(functions), std::move(arrived->pieces));
  } else {
    const double parts = functions.length_of(value);
    if (!(parts >= 1 && parts - 1 <= kMaxByteLists)) {
      resolver.reject(std::string(kTooManyListsText));
      return TRUE;
    }
    copy = std::make_unique<MessageCopy>(std::move(functions), GRef<JSCValue>::share(value), std::move(text_value),
                                         static_cast<std::size_t>(parts));
  }
  copy->call = std::make_shared<Invoke>();
  copy->call->resolver = std::move(resolver);
  copy->call->app = w->app;
  copy->call->origin = CallOrigin{w->label, w->label, w->committed_uri, is_local(w->committed_uri)};
  copy->window = w->app->get_webview_window(w->label);
  copy->skip = skip;
  copy->order = w->calls;
  copy->number = w->calls->take_number();
  if (copy->step()) return TRUE;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) { return static_cast<MessageCopy*>(data)->step() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE; },
      copy.release(), [](gpointer data) { delete static_cast<MessageCopy*>(data); });
  return TRUE;
}

// The shell's own scripts with the given key, then the others, then the seal.
std::vector<std::string> page_scripts_with_key(const App& app, const WindowImpl& window, const std::string& key) {
  std::string bridge(embedded::bridge_js);
  replace_all(bridge, "__SHELL_KEY__", Json(key).dump());
  replace_all(bridge, "__SHELL_LABEL__", Json(window.label).dump());
  replace_all(bridge, "__SHELL_GLOBAL_API__", app.config().app.with_global_api ? "true" : "false");
  replace_all(bridge, "__SHELL_CHANNEL__", kChannel);
  replace_all(bridge, "__SHELL_MAX_LISTS__", std::to_string(static_cast<int>(kMaxByteLists)));
  replace_all(bridge, "__SHELL_TOO_MANY_LISTS__", Json(std::string(kTooManyListsText)).dump());
  replace_all(bridge, "__SHELL_PIECE_CHARS__", std::to_string(static_cast<int>(kPieceChars)));
  std::vector<std::string> scripts{bridge, std::string(embedded::devtools_js)};
  scripts.insert(scripts.end(), window.other_scripts.begin(), window.other_scripts.end());
  scripts.emplace_back(kSealScript);
  return scripts;
}

void install_scripts(WindowImpl& window) {
  window.next_key = random_key();
  webkit_user_content_manager_remove_all_scripts(window.content.get());
  for (const std::string& source : page_scripts_with_key(*window.app, window, window.next_key)) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content.get(), script);
    webkit_user_script_unref(script);
  }
}

}  // namespace

void connect_bridge(WindowImpl& window) {
  window.calls = std::make_shared<CallOrder>();
  install_scripts(window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content.get(), kChannel, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(window.content.get(), signal.c_str(), G_CALLBACK(on_message), &window);
}

void page_committed(WindowImpl& window) {
  window.key = window.next_key;
  window.pieces.reset();  // what an earlier page left unfinished
  install_scripts(window);
}

void disconnect_bridge(WindowImpl& window) {
  window.pieces.reset();
  if (window.calls) window.calls->close();
}

}  // namespace shell
