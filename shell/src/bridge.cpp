#include "bridge.hpp"

#include <webkit2/webkit2.h>

#include "ipc_internal.hpp"
#include "shell/app.hpp"

namespace shell::embedded {
extern const std::string_view bridge_js;
extern const std::string_view devtools_js;
}  // namespace shell::embedded

namespace shell {
namespace {

constexpr const char* kChannel = "shellIpc";

void replace_all(std::string& text, std::string_view what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool is_local(const std::string& uri) {
  return uri.rfind(std::string(kLocalScheme) + ":", 0) == 0;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  InvokeResolver resolver(std::make_shared<detail::PendingReply>(reply, jsc_value_get_context(value)));

  Json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = Json::parse(text, nullptr, false);
    g_free(text);
  }
  // Only the bridge of this web view's top frame knows the key; anything
  // else posting to the channel (another frame, another world) is refused.
  auto key = message.is_object() ? message.find("key") : message.end();
  if (!message.is_object() || key == message.end() || !key->is_string() || *key != w->key) {
    resolver.reject("refused: the call did not come through the page's own bridge");
    return TRUE;
  }
  auto cmd = message.find("cmd");
  auto kind = message.find("kind");
  auto payload = message.find("payload");
  if (cmd == message.end() || !cmd->is_string() || kind == message.end() || payload == message.end()) {
    resolver.reject("malformed call");
    return TRUE;
  }

  Invoke call;
  call.message.cmd = cmd->get<std::string>();
  if (*kind == "bytes") {
    RawBytes bytes;
    if (!payload->is_array()) {
      resolver.reject("malformed call");
      return TRUE;
    }
    bytes.reserve(payload->size());
    for (const Json& b : *payload) {
      if (!b.is_number_unsigned() || b.get<unsigned>() > 255) {
        resolver.reject("malformed call");
        return TRUE;
      }
      bytes.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
    }
    call.message.payload = std::move(bytes);
  } else {
    call.message.payload = std::move(*payload);
  }
  call.resolver = std::move(resolver);
  call.app = w->app;
  call.window = w->app->get_webview_window(w->label);
  call.origin = CallOrigin{w->label, w->label, w->committed_uri, is_local(w->committed_uri)};
  w->app->handle_invoke(std::move(call));
  return TRUE;
}

}  // namespace

std::vector<std::string> bridge_scripts(const App& app, const WindowImpl& window) {
  std::string bridge(embedded::bridge_js);
  replace_all(bridge, "__SHELL_KEY__", Json(window.key).dump());
  replace_all(bridge, "__SHELL_LABEL__", Json(window.label).dump());
  replace_all(bridge, "__SHELL_GLOBAL_API__", app.config().app.with_global_api ? "true" : "false");
  replace_all(bridge, "__SHELL_CHANNEL__", kChannel);
  return {bridge, std::string(embedded::devtools_js)};
}

void connect_bridge(WindowImpl& window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content.get(), kChannel, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(window.content.get(), signal.c_str(), G_CALLBACK(on_message), &window);
}

}  // namespace shell
