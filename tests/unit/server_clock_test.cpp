// Key events stamped on the X server's wrapping millisecond clock, placed on
// this process's monotonic clock.

#include "shell/plugins/server_clock.hpp"

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;
using shell::global_shortcut::ServerClock;

TEST(ServerClock, PlacesStampsOnTheLocalClock) {
  const Instant local{std::chrono::hours(5)};
  const std::uint32_t local_ms = 5 * 3600 * 1000;
  struct Case {
    const char* what;
    std::uint32_t server_at_local;  // the server's clock when ours read `local`
    std::uint32_t stamp;
    std::chrono::milliseconds later;  // when the event is judged, after `local`
    std::chrono::milliseconds pressed;  // when it happened, after `local`
  };
  const Case cases[] = {
      {"the same clock, handled at once", local_ms, local_ms + 1000, 1000ms, 1000ms},
      {"the same clock, handled late", local_ms, local_ms + 1000, 4000ms, 1000ms},
      {"a server clock far ahead", 7, 7 + 2500, 3000ms, 2500ms},
      {"a server clock far behind", 0xfffffff0u, 0xfffffff0u + 10, 700ms, 10ms},
      {"the server's clock wraps between", 0xffffff00u, 0x100, 900ms, 512ms},
      {"the clocks wrap a lifetime later", 0xffffff00u, 0x100 - 50, 0x100000000ms + 512ms,
       0x100000000ms + 462ms},
      {"a stamp after now happened now", local_ms, local_ms + 5000, 1000ms, 1000ms},
      {"no stamp happened now", local_ms, 0, 1000ms, 1000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerClock clock(c.server_at_local, local);
    EXPECT_EQ(clock.instant_of(c.stamp, local + c.later), local + c.pressed);
  }
}

}  // namespace
