#include "bridge.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "embedded.hpp"
#include "ipc_internal.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "shell/script_text.hpp"

namespace shell {
namespace {

constexpr const char* kChannel = "shellIpc";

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

// A new token for a page load: it tells the posts of one load from those of
// the loads before it.
std::string new_token() {
  g_autofree char* uuid = g_uuid_string_random();
  return uuid;
}

// Reads the call on a worker, which gets its texts only; the call then goes
// back to the main loop to take its turn. The call is judged by the page
// shown when its end arrived.
void read_on_worker(WindowImpl& w, InvokeResolver resolver, Chunks chunks) {
  auto call = std::make_shared<Invoke>();
  call->resolver = std::move(resolver);
  call->app = w.app;
  const std::string& page = w.navigation.committed_uri();
  call->origin = CallOrigin{w.label, w.label, page, is_local(page)};
  std::weak_ptr<Window> window = w.app->get_webview_window(w.label);
  std::weak_ptr order = w.calls;
  const std::uint64_t number = w.calls->take_number();
  spawn([call, chunks = std::move(chunks), order, window, number]() mutable {
    auto message = read_call(std::move(chunks));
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

// Only receives: each post holds at most one piece's worth of characters,
// copied out here; a call's end sends it to be read.
gboolean on_message(WebKitUserContentManager*, JSCValue* post, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<WindowImpl*>(data);
  InvokeResolver resolver(std::make_shared<detail::PendingReply>(reply, jsc_value_get_context(post)));
  auto received = w->assembly.receive(post, w->token);
  if (!received) resolver.reject(received.error().message);
  else if (!*received) resolver.resolve(nullptr);  // a piece, taken
  else read_on_worker(*w, std::move(resolver), std::move(**received));
  return TRUE;
}

// The scripts of the page's world: the page's half of the bridge, then the
// others, then the seal.
std::vector<std::string> page_world_scripts(const App& app, const WindowImpl& window) {
  std::string bridge(embedded::bridge_js);
  replace_all(bridge, "__SHELL_LINK__", std::string(embedded::bridge_link_js));
  replace_all(bridge, "__SHELL_LABEL__", script_string(window.label));
  replace_all(bridge, "__SHELL_GLOBAL_API__", app.config().app.with_global_api ? "true" : "false");
  replace_all(bridge, "__SHELL_MAX_LISTS__", std::to_string(call_limits::kMaxByteLists));
  replace_all(bridge, "__SHELL_TOO_MANY_LISTS__", script_string(call_refusals::kTooManyLists));
  std::vector<std::string> scripts{bridge, std::string(embedded::devtools_js)};
  scripts.insert(scripts.end(), window.other_scripts.begin(), window.other_scripts.end());
  scripts.emplace_back(kSealScript);
  return scripts;
}

// The call sender, for the shell's own world, with the page load's token.
std::string call_sender_script(const std::string& token) {
  std::string sender(embedded::call_sender_js);
  replace_all(sender, "__SHELL_LINK__", std::string(embedded::bridge_link_js));
  replace_all(sender, "__SHELL_TOKEN__", script_string(token));
  replace_all(sender, "__SHELL_CHANNEL__", kChannel);
  replace_all(sender, "__SHELL_MAX_CHARS__", std::to_string(call_limits::kMaxChars));
  replace_all(sender, "__SHELL_MAX_LISTS__", std::to_string(call_limits::kMaxByteLists));
  replace_all(sender, "__SHELL_MAX_PIECES__", std::to_string(call_limits::kMaxPieces));
  replace_all(sender, "__SHELL_PIECE_CHARS__", std::to_string(call_limits::kPieceChars));
  replace_all(sender, "__SHELL_PIECES_IN_FLIGHT__", std::to_string(call_limits::kPiecesInFlight));
  replace_all(sender, "__SHELL_TOO_LONG__", script_string(call_refusals::kTooLong));
  replace_all(sender, "__SHELL_TOO_MANY_LISTS__", script_string(call_refusals::kTooManyLists));
  replace_all(sender, "__SHELL_TOO_MANY_PIECES__", script_string(call_refusals::kTooManyPieces));
  replace_all(sender, "__SHELL_PAGE_LEFT__", script_string(call_refusals::kPageLeft));
  return sender;
}

// Adds a script for the top frame, run before any of the page's: in the
// world named, or in the page's own world.
void add_script(WebKitUserContentManager* content, const std::string& source, const char* world = nullptr) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  g_autoptr(WebKitUserScript) script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// The scripts of the next page load, with a new token.
void install_scripts(WindowImpl& window) {
  window.next_token = new_token();
  webkit_user_content_manager_remove_all_scripts(window.content.get());
  add_script(window.content.get(), call_sender_script(window.next_token), kBridgeWorld);
  for (const std::string& source : page_world_scripts(*window.app, window)) {
    add_script(window.content.get(), source);
  }
}

}  // namespace

void connect_bridge(WindowImpl& window) {
  install_scripts(window);
  // Only the shell's own world finds the channel.
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content.get(), kChannel,
                                                                          kBridgeWorld);
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect(window.content.get(), signal.c_str(), G_CALLBACK(on_message), &window);
}

void page_committed(WindowImpl& window) {
  window.token = window.next_token;
  window.assembly.drop();  // what an earlier page left unfinished
  install_scripts(window);
}

void disconnect_bridge(WindowImpl& window) {
  window.assembly.drop();
  window.calls->close();
}

}  // namespace shell
