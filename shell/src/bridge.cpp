#include "bridge.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <random>

#include "ipc_internal.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace shell::embedded {
extern const std::string_view bridge_js;
extern const std::string_view devtools_js;
}  // namespace shell::embedded

namespace shell {
namespace {

constexpr const char* kChannel = "shellIpc";

// Characters of the text and bytes of the buffers of one message: enough for
// a 64 MiB byte array even written out as a JSON list (up to four characters
// a byte), with room for the rest of the call.
constexpr double kMaxMessageSize = 272.0 * 1024 * 1024;

constexpr std::string_view kForeignText = "refused: the call did not come through the page's own bridge";
constexpr std::string_view kTooLongText = "refused: the call's message is longer than 272 MiB";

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

using GText = std::unique_ptr<char, decltype(&g_free)>;
using Bytes = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>;

std::string_view view_of(GBytes* bytes) {
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  return {static_cast<const char*>(data), size};
}

// Calls a small function of the message's own script context on the message
// text, so that its length and first characters are known without copying
// all of it.
GRef<JSCValue> call_on_text(JSCValue* text, const char* function, int n) {
  JSCContext* context = jsc_value_get_context(text);
  GRef<JSCValue> fn = GRef<JSCValue>::adopt(jsc_context_evaluate(context, function, -1));
  return GRef<JSCValue>::adopt(
      jsc_value_function_call(fn.get(), JSC_TYPE_VALUE, text, G_TYPE_INT, n, G_TYPE_NONE));
}

// Whether the text begins with the key line of the page shown.
bool has_key_line(JSCValue* text, const std::string& key) {
  if (key.empty()) return false;
  const std::string line = key + "\n";
  GRef<JSCValue> head = call_on_text(text, "(function (s, n) { return s.slice(0, n); })",
                                     static_cast<int>(line.size()));
  if (!head || !jsc_value_is_string(head.get())) return false;
  GText head_text(jsc_value_to_string(head.get()), &g_free);
  return head_text && line == head_text.get();
}

double length_of(JSCValue* text) {
  GRef<JSCValue> n = call_on_text(text, "(function (s) { return s.length; })", 0);
  return n && jsc_value_is_number(n.get()) ? jsc_value_to_double(n.get()) : kMaxMessageSize + 1;
}

// Only receives: the key line, the parts and the length are checked here;
// the text is read on a worker, and the call goes back to the main loop to
// be handled.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  InvokeResolver resolver(std::make_shared<detail::PendingReply>(reply, jsc_value_get_context(value)));
  // Only the bridge of this web view's top frame, on the page shown, knows
  // the key; anything else posting to the channel (another frame, another
  // world, an earlier page) is refused.
  GRef<JSCValue> text_value;
  if (jsc_value_is_array(value)) text_value = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, 0));
  if (!text_value || !jsc_value_is_string(text_value.get()) || !has_key_line(text_value.get(), w->key)) {
    resolver.reject(std::string(kForeignText));
    return TRUE;
  }
  // The lists of bytes sent beside the text, then the text: copies that the
  // worker reads.
  GRef<JSCValue> count = GRef<JSCValue>::adopt(jsc_value_object_get_property(value, "length"));
  const int parts = count && jsc_value_is_number(count.get()) ? jsc_value_to_int32(count.get()) : 1;
  std::vector<GRef<JSCValue>> part_values{std::move(text_value)};
  double size = length_of(part_values[0].get());
  for (int i = 1; i < parts; ++i) {
    GRef<JSCValue> part = GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
    if (!part || !jsc_value_is_string(part.get())) {
      resolver.reject("malformed call: part " + std::to_string(i) + " of the message is not a text");
      return TRUE;
    }
    size += length_of(part.get());
    part_values.push_back(std::move(part));
  }
  if (size > kMaxMessageSize) {
    resolver.reject(std::string(kTooLongText));
    return TRUE;
  }
  auto texts = std::make_shared<std::vector<Bytes>>();
  for (const auto& part : part_values) texts->emplace_back(jsc_value_to_string_as_bytes(part.get()), &g_bytes_unref);
  auto call = std::make_shared<Invoke>();
  call->resolver = std::move(resolver);
  call->app = w->app;
  call->window = w->app->get_webview_window(w->label);
  call->origin = CallOrigin{w->label, w->label, w->committed_uri, is_local(w->committed_uri)};
  const std::size_t skip = w->key.size() + 1;
  spawn([call, texts, skip]() mutable {
    std::vector<std::string_view> lists;
    for (std::size_t i = 1; i < texts->size(); ++i) lists.push_back(view_of((*texts)[i].get()));
    auto message = read_invoke_message(view_of((*texts)[0].get()).substr(skip), lists);
    texts.reset();
    if (!message) {
      call->resolver.reject(message.error().message);
      run_on_main([call] {});  // the window handle is let go on the main loop
      return;
    }
    call->message = std::move(message).value();
    run_on_main([call] { call->app->handle_invoke(std::move(*call)); });
  });
  return TRUE;
}

// The shell's own scripts with the given key, then the others, then the seal.
std::vector<std::string> page_scripts_with_key(const App& app, const WindowImpl& window, const std::string& key) {
  std::string bridge(embedded::bridge_js);
  replace_all(bridge, "__SHELL_KEY__", Json(key).dump());
  replace_all(bridge, "__SHELL_LABEL__", Json(window.label).dump());
  replace_all(bridge, "__SHELL_GLOBAL_API__", app.config().app.with_global_api ? "true" : "false");
  replace_all(bridge, "__SHELL_CHANNEL__", kChannel);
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
  install_scripts(window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content.get(), kChannel, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(window.content.get(), signal.c_str(), G_CALLBACK(on_message), &window);
}

void page_committed(WindowImpl& window) {
  window.key = window.next_key;
  install_scripts(window);
}

}  // namespace shell
