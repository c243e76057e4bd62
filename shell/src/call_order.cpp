#include "call_order.hpp"

#include <utility>

#include "app_internal.hpp"
#include "shell/runtime.hpp"

namespace shell {

void CallOrder::arrive(std::uint64_t number, std::shared_ptr<Invoke> call, std::weak_ptr<Window> window) {
  if (closed_) return;
  waiting_[number] = Waiting{std::move(call), std::move(window)};
  for (auto next = waiting_.find(next_to_hand_); !closed_ && next != waiting_.end();
       next = waiting_.find(next_to_hand_)) {
    Waiting turn = std::move(next->second);
    waiting_.erase(next);
    ++next_to_hand_;
    if (!turn.call) continue;  // answered when its reading failed
    turn.call->window = turn.window.lock();
    if (!turn.call->window) continue;  // the window is gone: the dropped call answers
    AppInternal::handle_invoke(*turn.call->app, std::move(*turn.call));
  }
}

void CallOrder::close() {
  closed_ = true;
  // Their arguments may be large: they are let go on a worker.
  release_on_worker(std::move(waiting_));
  waiting_.clear();
}

}  // namespace shell
