#pragma once
// The application's hold on the runtime: which thread is the main one, and
// whether the main loop still takes work.

namespace shell::runtime_internal {
void mark_main_thread();
void set_accepting(bool on);
}  // namespace shell::runtime_internal
