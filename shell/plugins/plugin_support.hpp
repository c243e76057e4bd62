#pragma once
// Small helpers shared by the plugins: the answer of a page call that
// travels into callbacks, and the script that hands a page an event.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/ipc.hpp"
#include "shell/json.hpp"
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

}  // namespace shell::plugin_support
