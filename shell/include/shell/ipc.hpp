#pragma once
// Page-to-native calls. The page calls `invoke(cmd, args)` on the shell's page
// object and gets a promise that native code settles exactly once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/acl.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell {

class App;
class Window;

using RawBytes = std::vector<std::uint8_t>;
using InvokePayload = std::variant<Json, RawBytes>;

struct InvokeMessage {
  std::string cmd;
  InvokePayload payload;
};

// Reads a page call's message text as the bridge writes it, with the lists
// of bytes sent beside it:
//   <kind> "\n" <command name as a JSON string> "\n" <arguments>
// Kind "json" carries the arguments as JSON; "json <tag>" the same, where a
// string <tag><n> stands for list n; "bytes" has no arguments text: they are
// the one list. In the JSON arguments of an application command (a name
// without the "plugin:" prefix), such a string arrives as one JSON binary
// value; every other value, arrays of numbers included, as it is written.
// A fault gives the text "malformed call: " and what is wrong.
Result<InvokeMessage> read_invoke_message(std::string_view text, std::vector<RawBytes> lists = {});

namespace detail {
struct PendingReply;
}

// Settles one page call. Movable, usable from any thread; the answer is
// delivered on the main loop, and the web engine's objects it holds are
// touched and let go there only. Only the first answer counts. A resolver
// that is dropped unanswered rejects the call, so no page promise hangs
// forever.
class InvokeResolver {
 public:
  InvokeResolver() = default;
  explicit InvokeResolver(std::shared_ptr<detail::PendingReply> reply);
  InvokeResolver(InvokeResolver&&) noexcept = default;
  InvokeResolver& operator=(InvokeResolver&&) noexcept;
  InvokeResolver(const InvokeResolver&) = delete;
  InvokeResolver& operator=(const InvokeResolver&) = delete;
  ~InvokeResolver();

  void resolve(Json value);
  void reject(Json value);
  bool answered() const;

 private:
  std::shared_ptr<detail::PendingReply> reply_;
};

struct Invoke {
  InvokeMessage message;
  InvokeResolver resolver;
  App* app = nullptr;
  // The calling web view's window: main thread only. A call that goes on
  // to another thread lets go of it first (the resolver and the origin's
  // labels travel; a page is reached by label, see App::eval_script).
  std::shared_ptr<Window> window;
  CallOrigin origin;                // labels and page address, as the shell knows them
  std::vector<const CommandAccessEntry*> acl;  // entries that admitted a plugin call
};

// The application's command handler: true when it took the call over (it
// answers later), false when it knows no such command (the shell then
// rejects the call with "Command <name> not found").
using CommandHandler = std::function<bool(Invoke&)>;

// "Command <name> not found"
std::string command_not_found_text(std::string_view command);

// "invalid args `<arg>` for command `<cmd>`: <reason>"
std::string invalid_args_text(std::string_view arg, std::string_view command,
                              std::string_view reason);

}  // namespace shell
