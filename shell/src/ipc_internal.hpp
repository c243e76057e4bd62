#pragma once
// The pending answer of one page call, held by its resolver.

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "gobject_ptr.hpp"
#include "shell/json.hpp"

namespace shell {

template <>
struct RefCounting<WebKitScriptMessageReply> {
  static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) { return webkit_script_message_reply_ref(p); }
  static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};

}  // namespace shell

namespace shell::detail {

struct PendingReply : std::enable_shared_from_this<PendingReply> {
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  // Delivers the answer on the main loop; false when already answered.
  bool answer(bool ok, Json value);
  bool answered() const { return answered_.load(); }

 private:
  GRef<WebKitScriptMessageReply> reply_;
  GRef<JSCContext> context_;
  std::atomic<bool> answered_{false};
};

}  // namespace shell::detail
