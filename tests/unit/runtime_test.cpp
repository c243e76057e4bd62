// The worker pool: every submitted task starts at once, also when it is
// submitted right after another one while a worker is still waking, and
// also when many tasks are blocked.

#include "shell/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Counts tasks that have arrived; each arrival waits until `count` tasks are
// there at the same time (or gives up after a generous wait).
class Meeting {
 public:
  explicit Meeting(int count) : count_(count) {}

  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    all_.notify_all();
    all_.wait_for(lock, 10s, [this] { return arrived_ >= count_; });
    ++left_;
    all_.notify_all();
  }

  // True when all met; waits for every task to have left.
  bool wait_all() {
    std::unique_lock lock(mutex_);
    all_.wait_for(lock, 30s, [this] { return left_ >= count_; });
    return arrived_ >= count_ && left_ >= count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int count_;
  int arrived_ = 0;
  int left_ = 0;
};

// Each round submits one task more than there are workers (all idle from
// the round before), back to back, and every one of them must run at the
// same time as the others. A pool that counts a woken but not yet running
// worker as free leaves the last task queued behind a blocked one. The last
// round has far more blocked tasks than any fixed number of workers.
TEST(Runtime, TasksSubmittedTogetherRunTogether) {
  std::vector<int> counts;
  for (int count = 1; count <= 24; ++count) counts.push_back(count);
  counts.push_back(200);
  for (int count : counts) {
    SCOPED_TRACE(count);
    auto meeting = std::make_shared<Meeting>(count);
    for (int i = 0; i < count; ++i) shell::spawn([meeting] { meeting->arrive(); });
    ASSERT_TRUE(meeting->wait_all());
  }
}

}  // namespace
