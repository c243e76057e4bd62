#pragma once
// Small helpers shared by the plugins: GObject ownership, main-thread work,
// page events and argument reading.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc.hpp"
#include "shell/json.hpp"
#include "shell/runtime.hpp"

namespace shell::plugin_support {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
// Owns one reference of a GObject.
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Runs `fn` on the main loop: in place when already there.
inline void on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
  } else {
    run_on_main(std::move(fn));
  }
}

// The answer of a page call, shared so that it can travel into callbacks.
using SharedResolver = std::shared_ptr<InvokeResolver>;
inline SharedResolver take_resolver(Invoke& call) {
  return std::make_shared<InvokeResolver>(std::move(call.resolver));
}

// A JavaScript string literal holding `text` (JSON encoding, ASCII only, so
// line separators and invalid UTF-8 can never break the script).
inline std::string js_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// A script that dispatches a CustomEvent named `name` with `detail` on the page's window.
inline std::string dispatch_event_script(std::string_view name, const Json& detail) {
  return "window.dispatchEvent(new CustomEvent(" + js_string(name) + ", {detail: " +
         detail.dump(-1, ' ', true, Json::error_handler_t::replace) + "}));";
}

// The call's JSON arguments (an empty object for raw bytes).
inline const Json& json_args(const Invoke& call) {
  static const Json empty = Json::object();
  const Json* args = std::get_if<Json>(&call.message.payload);
  return args && args->is_object() ? *args : empty;
}

}  // namespace shell::plugin_support
