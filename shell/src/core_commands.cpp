/*
 * Runs the commands of the shell's own modules. A fixed table maps each window command name to a
 * handler that acts on the calling window, and one webview command toggles the developer tools.
 * answer turns a Result into the call's resolution: an error rejects with its message, a void
 * success resolves with null, and any other value resolves with that value. run_core_command
 * returns false for a call it does not handle, without answering it.
 */
#include "core_commands.hpp"

#include <functional>
#include <map>
#include <string_view>
#include <type_traits>

#include "shell/app.hpp"
#include "shell/call_args.hpp"
#include "shell/window.hpp"

namespace shell {
namespace {

template <class T>
void answer(Invoke& call, Result<T> result) {
  if (!result) call.resolver.reject(result.error().message);
  else if constexpr (std::is_void_v<T>) call.resolver.resolve(nullptr);
  else call.resolver.resolve(result.value());
}

using WindowCommand = std::function<void(Window&, Invoke&)>;

const std::map<std::string_view, WindowCommand>& window_commands() {
  // Built once, on first use, and shared by every later call.
  static const std::map<std::string_view, WindowCommand> table = {
      {"is_fullscreen", [](Window& w, Invoke& c) { answer(c, w.is_fullscreen()); }},
      {"set_fullscreen",
       [](Window& w, Invoke& c) {
         // A missing or non-boolean "value" rejects the call before the window is touched.
         auto value = CallArgs(c).required<bool>("value");
         if (!value) {
           c.resolver.reject(value.error().message);
           return;
         }
         answer(c, w.set_fullscreen(*value));
       }},
      {"maximize", [](Window& w, Invoke& c) { answer(c, w.maximize()); }},
      {"toggle_maximize", [](Window& w, Invoke& c) { answer(c, w.toggle_maximize()); }},
      {"start_dragging", [](Window& w, Invoke& c) { answer(c, w.start_dragging()); }},
      {"theme", [](Window& w, Invoke& c) { answer(c, w.theme()); }},
  };
  return table;
}

}  // namespace

bool is_core_module(std::string_view module) {
  static constexpr std::string_view modules[] = {"app", "event", "image", "menu", "path",
                                                 "resources", "tray", "webview", "window"};
  for (auto m : modules) {
    if (m == module) return true;
  }
  return false;
}

bool run_core_command(App&, std::string_view module, std::string_view command, Invoke& call) {
  // Every window command acts on the calling window, whatever label the
  // page names.
  if (!call.window) return false;
  if (module == "window") {
    auto it = window_commands().find(command);
    if (it == window_commands().end()) return false;
    it->second(*call.window, call);
    return true;
  }
  if (module == "webview" && command == "internal_toggle_devtools") {
    answer(call, call.window->toggle_devtools());
    return true;
  }
  return false;
}

}  // namespace shell
