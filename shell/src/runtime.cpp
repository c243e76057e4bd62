#include "shell/runtime.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime_internal.hpp"

namespace shell {
namespace {

std::atomic<bool> g_accepting{true};
std::thread::id g_main_thread = std::this_thread::get_id();

// Worker threads come from GLib's thread pool, unbounded. A task may block on
// the network for long, so every task starts at once: the pool starts a
// thread whenever no idle one is waiting for the task (a thread that has been
// woken but not yet taken its task still counts as waiting, and the task it
// will take is still queued). There is no cap that blocked tasks could use
// up. A worker without a task goes back to GLib's shared set of unused
// threads, any number of which wait there for kIdleLife before they end, so
// the pool shrinks again.
constexpr guint kIdleLife = 30 * 1000;  // milliseconds

void run_task(gpointer data, gpointer) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
}

GThreadPool* worker_pool() {
  // Never freed: detached tasks may outlive main.
  static GThreadPool* const pool = [] {
    g_thread_pool_set_max_unused_threads(-1);
    g_thread_pool_set_max_idle_time(kIdleLife);
    return g_thread_pool_new(run_task, nullptr, -1, FALSE, nullptr);
  }();
  return pool;
}

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

// When no thread can be had now, the task stays queued for the next free worker.
void spawn(std::function<void()> task) {
  g_thread_pool_push(worker_pool(), new std::function<void()>(std::move(task)), nullptr);
}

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
