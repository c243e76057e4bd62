// The context thread: its stack, and what a failure inside it does.

#include "lib.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include "shell/fatal.hpp"

namespace {

// The closure runs on the thread that build_context_on_thread creates, and the context it returns
// is handed back to the caller. The stack size is read from inside, so it belongs to that thread.
TEST(ContextThread, RunsOnAThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  shell::AppContext ctx = wisp::build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    shell::AppContext c;
    c.package_details.name = "built";
    return c;
  });
  EXPECT_EQ(ctx.package_details.name, "built");
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ContextThread, AFailureInsideEndsTheProcessWith101AfterTheFixedLine) {
  // Threadsafe style re-runs the test binary for the death test, because the code under test
  // starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected stderr is the unwrap line followed by the fixed line. The parentheses are escaped
  // because the matcher reads the text as a regular expression.
  EXPECT_EXIT(wisp::build_context_on_thread([]() -> shell::AppContext { shell::fatal_unwrap_err("bad version"); }),
              testing::ExitedWithCode(101),
              "called `Result::unwrap\\(\\)` on an `Err` value: bad version\n"
              "the generated application context of the desktop shell failed during its creation\n");
}

TEST(WindowStateFlags, FullScreenRestoresOnlyFullScreenElseAllButVisibility) {
  // Pins the two values returned for the full-screen and windowed cases.
  EXPECT_EQ(wisp::window_state_flags(true), 32u);
  EXPECT_EQ(wisp::window_state_flags(false), 55u);
}

}  // namespace
