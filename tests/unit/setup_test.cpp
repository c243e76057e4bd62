// The 300 ms rule of the activation shortcut, judged by the times keys were pressed.

#include "app/setup.hpp"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// One event for the gate: whether it is for the registered shortcut, when
// its key was pressed (after the registration) and whether it is accepted.
struct Event {
  bool matches;
  std::chrono::milliseconds pressed;
  bool accepted;
};

struct Case {
  const char* what;
  std::vector<Event> events;  // in the order they are handled
};

TEST(ToggleGate, JudgesEachEventByTheTimeItsKeyWasPressed) {
  const Case cases[] = {
      {"events within 300 ms of the registration are ignored",
       {{true, 0ms, false}, {true, 299ms, false}, {true, 300ms, true}}},
      {"an event 299 ms after the accepted one is ignored and does not restart the period",
       {{true, 1000ms, true}, {true, 1299ms, false}, {true, 1300ms, true}, {true, 1600ms, true}}},
      {"another shortcut does nothing but restarts the period",
       {{false, 1000ms, false}, {true, 1299ms, false}, {true, 1300ms, true}}},
      {"an event pressed before the last accepted one is ignored",
       {{true, -5000ms, false}, {true, 2000ms, true}, {true, 1000ms, false}}},
      // However late they are handled, only the times the keys went down
      // count: the gate reads no clock of its own.
      {"presses 400 ms apart all toggle, one 100 ms after them does not",
       {{true, 1000ms, true}, {true, 1400ms, true}, {true, 1800ms, true}, {true, 1900ms, false}}},
  };
  const Instant registered{std::chrono::hours(1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wisp::ToggleGate gate(registered);
    for (const Event& e : c.events) {
      EXPECT_EQ(gate.accept(e.matches, registered + e.pressed), e.accepted) << e.pressed.count();
    }
  }
}

}  // namespace
