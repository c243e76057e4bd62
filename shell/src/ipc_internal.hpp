#pragma once
// The pending answer of one page call, held by its resolver.

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "gobject_ptr.hpp"
#include "shell/json.hpp"

namespace shell::detail {

struct PendingReply : std::enable_shared_from_this<PendingReply> {
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  // Delivers the answer on the main loop; false when already answered.
  bool answer(bool ok, Json value);
  bool answered() const { return answered_.load(); }

 private:
  WebKitScriptMessageReply* reply_;
  GRef<JSCContext> context_;
  std::atomic<bool> answered_{false};
};

}  // namespace shell::detail
