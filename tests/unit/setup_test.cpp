// The 300 ms rule of the activation shortcut, on a clock the test moves.

#include "app/setup.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

struct FakeClock {
  Instant now{std::chrono::hours(1)};
  wisp::ToggleGate::Clock fn() {
    return [this] { return now; };
  }
};

TEST(ToggleGate, EventsWithin300msOfRegistrationAreIgnored) {
  FakeClock clock;
  wisp::ToggleGate gate(clock.fn());
  clock.now += 0ms;
  EXPECT_FALSE(gate.accept(true));
  clock.now += 299ms;
  EXPECT_FALSE(gate.accept(true));
  clock.now += 1ms;
  EXPECT_TRUE(gate.accept(true));
}

TEST(ToggleGate, SecondEvent299msLaterIsIgnoredAnd300msLaterIsAccepted) {
  FakeClock clock;
  wisp::ToggleGate gate(clock.fn());
  clock.now += 1s;
  ASSERT_TRUE(gate.accept(true));
  clock.now += 299ms;
  EXPECT_FALSE(gate.accept(true));
  // An ignored event does not restart the period: 300 ms after the accepted one.
  clock.now += 1ms;
  EXPECT_TRUE(gate.accept(true));
  clock.now += 300ms;
  EXPECT_TRUE(gate.accept(true));
}

TEST(ToggleGate, AnotherShortcutDoesNothingButRestartsThePeriod) {
  FakeClock clock;
  wisp::ToggleGate gate(clock.fn());
  clock.now += 1s;
  EXPECT_FALSE(gate.accept(false));  // other shortcut: not accepted ...
  clock.now += 299ms;
  EXPECT_FALSE(gate.accept(true));   // ... but the period starts again from it
  clock.now += 1ms;
  EXPECT_TRUE(gate.accept(true));
}

TEST(ToggleGate, AClockThatGoesBackIsInsideThePeriod) {
  FakeClock clock;
  wisp::ToggleGate gate(clock.fn());
  clock.now -= 5s;
  EXPECT_FALSE(gate.accept(true));
}

TEST(ToggleGate, TheNewPeriodStartsAtASecondReadingOfTheClock) {
  // A clock that moves 100 ms at every reading: the gate is made at 0, the
  // event is judged at 400 ms and the period restarts at the reading after it.
  Instant now{};
  wisp::ToggleGate gate([&now] { return now += 100ms; });  // reading 1: 100 ms
  now += 200ms;
  ASSERT_TRUE(gate.accept(true));   // readings at 400 ms (judged) and 500 ms (stored)
  now += 100ms;                     // next reading 700 ms: 300 ms after 400, 200 after 500
  EXPECT_FALSE(gate.accept(true));
}

}  // namespace
