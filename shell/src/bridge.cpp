#include "bridge.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

#include "ipc_internal.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "shell/script_text.hpp"

namespace shell::embedded {
extern const std::string_view bridge_js;
extern const std::string_view devtools_js;
}  // namespace shell::embedded

namespace shell {
namespace {

constexpr const char* kChannel = "shellIpc";

constexpr std::string_view kForeignText = "refused: the call did not come through the page's own bridge";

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

// The numbers of a kind line after its word ("piece 3 0 0"): exactly as
// many as asked for, in decimal, one space apart.
bool read_numbers(std::string_view fields, std::initializer_list<std::uint64_t*> numbers) {
  bool first = true;
  for (std::uint64_t* number : numbers) {
    if (!first) {
      if (fields.empty() || fields[0] != ' ') return false;
      fields.remove_prefix(1);
    }
    first = false;
    const std::size_t end = std::min(fields.find(' '), fields.size());
    const std::string field(fields.substr(0, end));
    guint64 value = 0;
    if (!g_ascii_string_to_unsigned(field.c_str(), 10, 0, G_MAXUINT64, &value, nullptr)) return false;
    *number = value;
    fields.remove_prefix(end);
  }
  return fields.empty();
}

// Reads the call on a worker, which gets its texts only; the call then goes
// back to the main loop to take its turn. The call is judged by the page
// shown when its last post arrived.
void read_on_worker(WindowImpl& w, InvokeResolver resolver, Chunks chunks, std::size_t skip) {
  auto call = std::make_shared<Invoke>();
  call->resolver = std::move(resolver);
  call->app = w.app;
  call->origin = CallOrigin{w.label, w.label, w.committed_uri, is_local(w.committed_uri)};
  std::weak_ptr<Window> window = w.app->get_webview_window(w.label);
  std::weak_ptr order = w.calls;
  const std::uint64_t number = w.calls->take_number();
  spawn([call, chunks = std::move(chunks), skip, order, window, number]() mutable {
    auto message = read_call(std::move(chunks), skip);
    std::shared_ptr<Invoke> read;  // none when the call failed to read: it gives up its turn
    if (message) {
      call->message = std::move(message).value();
      read = std::move(call);
    } else {
      call->resolver.reject(message.error().message);
    }
    run_on_main([read = std::move(read), order, window, number] {
      if (auto calls = order.lock()) calls->arrive(number, read, window);
    });
  });
}

// Only receives: each post is checked for the key and copied out here, a
// post holding at most one piece's worth of characters.
gboolean on_message(WebKitUserContentManager*, JSCValue* post, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  InvokeResolver resolver(std::make_shared<detail::PendingReply>(reply, jsc_value_get_context(post)));
  // Only the bridge of this web view's top frame, on the page shown, knows
  // the key; anything else posting to the channel (another frame, another
  // world, an earlier page) is refused.
  const PostText text(jsc_value_get_context(post));
  GRef<JSCValue> head;
  if (jsc_value_is_array(post)) head = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(post, 0));
  if (!head || !jsc_value_is_string(head.get()) || w->key.empty() || !text.starts_with_line(head.get(), w->key)) {
    resolver.reject(std::string(kForeignText));
    return TRUE;
  }
  const std::size_t skip = w->key.size() + 1;
  const std::string kind = text.line_at(head.get(), static_cast<double>(skip));
  const std::string_view word = std::string_view(kind).substr(0, kind.find(' '));
  const std::string_view numbers = std::string_view(kind).substr(std::min(word.size() + 1, kind.size()));
  std::uint64_t call = 0, sequence = 0, part = 0;
  if (word == "piece") {
    if (!read_numbers(numbers, {&call, &sequence, &part})) {
      resolver.reject("malformed call: a piece without its call's numbers");
      return TRUE;
    }
    w->long_call.add_piece(text, post, call, sequence, part);
    resolver.resolve(nullptr);
    return TRUE;
  }
  if (word == "end") {
    auto chunks = read_numbers(numbers, {&call}) ? w->long_call.finish(call)
                                                 : make_error(std::string(call_refusals::kNoPieces));
    if (!chunks) resolver.reject(chunks.error().message);
    else read_on_worker(*w, std::move(resolver), std::move(chunks).value(), 0);
    return TRUE;
  }
  auto chunks = take_whole_call(text, post);
  if (!chunks) resolver.reject(chunks.error().message);
  else read_on_worker(*w, std::move(resolver), std::move(chunks).value(), skip);
  return TRUE;
}

// The shell's own scripts with the given key, then the others, then the seal.
std::vector<std::string> page_scripts_with_key(const App& app, const WindowImpl& window, const std::string& key) {
  std::string bridge(embedded::bridge_js);
  replace_all(bridge, "__SHELL_KEY__", script_string(key));
  replace_all(bridge, "__SHELL_LABEL__", script_string(window.label));
  replace_all(bridge, "__SHELL_GLOBAL_API__", app.config().app.with_global_api ? "true" : "false");
  replace_all(bridge, "__SHELL_CHANNEL__", kChannel);
  replace_all(bridge, "__SHELL_MAX_LISTS__", std::to_string(call_limits::kMaxByteLists));
  replace_all(bridge, "__SHELL_TOO_MANY_LISTS__", script_string(call_refusals::kTooManyLists));
  replace_all(bridge, "__SHELL_PIECE_CHARS__", std::to_string(call_limits::kPieceChars));
  std::vector<std::string> scripts{bridge, std::string(embedded::devtools_js)};
  scripts.insert(scripts.end(), window.other_scripts.begin(), window.other_scripts.end());
  scripts.emplace_back(kSealScript);
  return scripts;
}

void install_scripts(WindowImpl& window) {
  window.next_key = random_key();
  webkit_user_content_manager_remove_all_scripts(window.content.get());
  for (const std::string& source : page_scripts_with_key(*window.app, window, window.next_key)) {
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content.get(), script);
  }
}

}  // namespace

void connect_bridge(WindowImpl& window) {
  install_scripts(window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content.get(), kChannel, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(window.content.get(), signal.c_str(), G_CALLBACK(on_message), &window);
}

void page_committed(WindowImpl& window) {
  window.key = window.next_key;
  window.long_call.drop();  // what an earlier page left unfinished
  install_scripts(window);
}

void disconnect_bridge(WindowImpl& window) {
  window.long_call.drop();
  window.calls->close();
}

}  // namespace shell
