#pragma once
// Threads: the GTK main loop owns every window and web view; command bodies
// run on a pool of worker threads and post back to the main loop.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace shell {

// Runs `task` on the shell's worker pool (created on first use). The task
// starts at once, on an idle worker or a new one, whatever other tasks are
// blocked on; it runs detached to its end and nobody waits for it.
void spawn(std::function<void()> task);

// Lets go of `value` on a worker: for what is costly to free (the texts of a
// large call), which the main loop must not wait on.
template <class T>
  requires(!std::is_lvalue_reference_v<T>)
void release_on_worker(T&& value) {
  spawn([held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))] {});
}

// Queues `fn` to run on the main loop. Safe from any thread. Returns false
// when the main loop no longer takes work (the application is ending).
bool run_on_main(std::function<void()> fn);

// Runs `fn` on the main loop: in place when called on the main thread,
// queued otherwise. Returns false when it had to be queued and the main loop
// no longer takes work; `fn` did not run then.
bool invoke_on_main(std::function<void()> fn);

// Runs `fn` on the main loop and waits for it; runs it in place when called
// on the main thread.
void run_on_main_sync(const std::function<void()>& fn);

bool on_main_thread();

}  // namespace shell
