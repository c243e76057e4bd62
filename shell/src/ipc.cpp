/*
 * Holds a page call's WebKit reply until one answer goes back: answer() wraps the value in an
 * ok/value or ok/error envelope, serialises it and posts the delivery to the main loop, where the
 * reply and its JavaScript context are used. InvokeResolver forwards resolve and reject to it and,
 * when dropped or overwritten while still holding a reply, sends a rejection instead.
 */
#include "shell/ipc.hpp"

#include <webkit2/webkit2.h>

#include <atomic>

#include "ipc_internal.hpp"
#include "shell/runtime.hpp"

namespace shell {

namespace detail {

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(GRef<WebKitScriptMessageReply>::share(reply)), context_(GRef<JSCContext>::share(context)) {}

PendingReply::~PendingReply() {
  // The reply object may only be touched on the main thread. Once the main
  // loop takes no more work the process is ending: what is still held then,
  // off the main thread, is left to that end rather than let go there.
  struct Held {
    GRef<WebKitScriptMessageReply> reply;
    GRef<JSCContext> context;
  };
  auto held = std::make_shared<Held>(Held{std::move(reply_), std::move(context_)});
  if (!invoke_on_main([held]() mutable { held.reset(); })) {
    held->reply.release();
    held->context.release();
  }
}

bool PendingReply::answer(bool ok, Json value) {
  // The exchange lets only the first caller through, even across threads; later answers, including
  // a resolver's closing rejection, return false and send nothing.
  if (answered_.exchange(true)) return false;
  Json envelope = ok ? Json{{"ok", true}, {"value", std::move(value)}}
                     : Json{{"ok", false}, {"error", std::move(value)}};
  // Invalid UTF-8 in strings is replaced rather than thrown on, so serialising cannot fail here.
  std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The delivery task keeps this PendingReply alive until it runs on the main thread, even if the
  // resolver is gone by then.
  auto self = shared_from_this();
  auto deliver = [self, text = std::move(text)] {
    GRef<JSCValue> v = GRef<JSCValue>::adopt(jsc_value_new_string(self->context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(self->reply_.get(), v.get());
  };
  invoke_on_main(std::move(deliver));
  return true;
}

}  // namespace detail

InvokeResolver::InvokeResolver(std::shared_ptr<detail::PendingReply> reply) : reply_(std::move(reply)) {}

// A resolver that still holds a reply rejects it before taking the other's, so the call it held is
// not left unanswered.
InvokeResolver& InvokeResolver::operator=(InvokeResolver&& other) noexcept {
  if (this != &other) {
    if (reply_) reply_->answer(false, "the call was dropped without an answer");
    reply_ = std::move(other.reply_);
  }
  return *this;
}

InvokeResolver::~InvokeResolver() {
  if (reply_) reply_->answer(false, "the call ended without an answer");
}

void InvokeResolver::resolve(Json value) {
  if (reply_) reply_->answer(true, std::move(value));
}

void InvokeResolver::reject(Json value) {
  if (reply_) reply_->answer(false, std::move(value));
}

bool InvokeResolver::answered() const { return !reply_ || reply_->answered(); }

std::string command_not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string invalid_args_text(std::string_view arg, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace shell
