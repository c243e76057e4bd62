#include "shell/runtime.hpp"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime_internal.hpp"

namespace shell {
namespace {

std::atomic<bool> g_accepting{true};
std::thread::id g_main_thread = std::this_thread::get_id();

// Worker threads are made as tasks need them and reused when idle. A task
// may block on the network for long, so every task starts at once: a thread
// is started whenever queued tasks outnumber idle workers (a worker that has
// been woken but not yet taken its task still counts as idle, and the task
// it will take is still queued). There is no cap that blocked tasks could
// use up; a worker idle for a while ends, so the pool shrinks again.
class Pool {
 public:
  static Pool& get() {
    static Pool* pool = new Pool();  // never destroyed: detached tasks may outlive main
    return *pool;
  }

  void submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_) {
      try {
        std::thread([this] { work(); }).detach();
        return;
      } catch (const std::system_error&) {
        // No thread to be had now: the task waits for the next free worker.
      }
    }
    ready_.notify_one();
  }

 private:
  static constexpr std::chrono::seconds kIdleLife{30};

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got = ready_.wait_for(lock, kIdleLife, [this] { return !queue_.empty(); });
      --idle_;
      if (!got) return;  // idle for long, and nothing is queued
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // released outside the lock
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void spawn(std::function<void()> task) { Pool::get().submit(std::move(task)); }

bool run_on_main(std::function<void()> fn) {
  if (!g_accepting.load()) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
  return true;
}

bool invoke_on_main(std::function<void()> fn) {
  if (!on_main_thread()) return run_on_main(std::move(fn));
  fn();
  return true;
}

void run_on_main_sync(const std::function<void()>& fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool queued = run_on_main([&] {
    fn();
    std::lock_guard lock(m);
    done = true;
    cv.notify_one();
  });
  if (!queued) return;
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

namespace runtime_internal {
void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }
void set_accepting(bool on) { g_accepting.store(on); }
}  // namespace runtime_internal

}  // namespace shell
