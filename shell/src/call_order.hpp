#pragma once
// The order in which a web view's calls reach the application.

#include <cstdint>
#include <map>
#include <memory>

#include "shell/ipc.hpp"

namespace shell {

// Hands a web view's calls to the application strictly in the order the page
// made them. Each call takes a number when its last post arrives; once read
// on a worker, it waits here until every call numbered before it has been
// handed on or has failed to read. Used on the main loop only.
class CallOrder {
 public:
  std::uint64_t take_number() { return next_number_++; }

  // The call numbered `number` is read (`call`), or failed to read and has
  // been answered (no `call`). The window is held weakly while the call
  // waits: the window owns this queue.
  void arrive(std::uint64_t number, std::shared_ptr<Invoke> call, std::weak_ptr<Window> window);

  // Drops the waiting calls, and any that arrive later.
  void close();
  bool closed() const { return closed_; }

 private:
  struct Waiting {
    std::shared_ptr<Invoke> call;  // none when the message failed to read
    std::weak_ptr<Window> window;
  };
  std::uint64_t next_number_ = 0;
  std::uint64_t next_to_hand_ = 0;
  std::map<std::uint64_t, Waiting> waiting_;
  bool closed_ = false;
};

}  // namespace shell
