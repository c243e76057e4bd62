/*
 * Writes a fatal message to standard error and ends the process with kFatalExitCode. On a thread
 * inside a ThreadStopScope it throws ThreadStopped instead.
 */
#include "shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace shell {
namespace {
// Counted per thread, so nested scopes stack and only the thread that opened them throws.
thread_local int g_stop_scopes = 0;
}

ThreadStopScope::ThreadStopScope() { ++g_stop_scopes; }
ThreadStopScope::~ThreadStopScope() { --g_stop_scopes; }

void fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushed by hand because _Exit skips the flushing of stdio buffers.
  std::fflush(stderr);
  if (g_stop_scopes > 0) throw ThreadStopped{};
  std::_Exit(kFatalExitCode);
}

void fatal_unwrap_err(std::string_view error) {
  fatal("called `Result::unwrap()` on an `Err` value: " + std::string(error));
}

void fatal_unwrap_none() { fatal("called `Option::unwrap()` on a `None` value"); }

void fatal_expect(std::string_view context, std::string_view error) {
  fatal(std::string(context) + ": " + std::string(error));
}

}  // namespace shell
