#pragma once
// Small helpers shared by the plugins: answers that travel into callbacks,
// page events and argument reading. It brings along the shell's GObject
// references (`GRef`) and its main-loop work (`invoke_on_main`).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gobject_ptr.hpp"
#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/runtime.hpp"
#include "shell/script_text.hpp"

namespace shell::plugin_support {

// The answer of a page call, shared so that it can travel into callbacks.
using SharedResolver = std::shared_ptr<InvokeResolver>;
inline SharedResolver take_resolver(Invoke& call) {
  return std::make_shared<InvokeResolver>(std::move(call.resolver));
}

// A script that dispatches a CustomEvent named `name` with `detail` on the page's window.
inline std::string dispatch_event_script(std::string_view name, const Json& detail) {
  return "window.dispatchEvent(new CustomEvent(" + script_string(name) + ", {detail: " +
         detail.dump(-1, ' ', true, Json::error_handler_t::replace) + "}));";
}

// The call's JSON arguments (an empty object for raw bytes).
inline const Json& json_args(const Invoke& call) {
  static const Json empty = Json::object();
  const Json* args = std::get_if<Json>(&call.message.payload);
  return args && args->is_object() ? *args : empty;
}

}  // namespace shell::plugin_support
