#pragma once
// Fatal stops: the message goes to standard error and the process ends with
// exit code 101 at once, from whichever thread meets the failure.

#include <string_view>

#include "shell/result.hpp"

namespace shell {

inline constexpr int kFatalExitCode = 101;

// Thrown by a fatal stop on a thread that runs inside a `ThreadStopScope`.
struct ThreadStopped {};

// While alive, a fatal stop on this thread reports its message and unwinds
// the thread (throwing `ThreadStopped`) instead of ending the process, so
// the thread's owner decides what follows.
class ThreadStopScope {
 public:
  ThreadStopScope();
  ~ThreadStopScope();
  ThreadStopScope(const ThreadStopScope&) = delete;
  ThreadStopScope& operator=(const ThreadStopScope&) = delete;
};

[[noreturn]] void fatal(std::string_view message);

// "called `Result::unwrap()` on an `Err` value: " followed by the error.
[[noreturn]] void fatal_unwrap_err(std::string_view error);

// "called `Option::unwrap()` on a `None` value".
[[noreturn]] void fatal_unwrap_none();

// "<context>: <error>", the form of an expectation that failed.
[[noreturn]] void fatal_expect(std::string_view context, std::string_view error);

template <class T>
T unwrap(Result<T> result) {
  if (!result) fatal_unwrap_err(result.error().message);
  return std::move(result).value();
}

inline void unwrap(Result<void> result) {
  if (!result) fatal_unwrap_err(result.error().message);
}

}  // namespace shell
