// The 300 ms rule of the activation shortcut, judged by the times keys were pressed.

#include "app/setup.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

const Instant kRegistered{std::chrono::hours(1)};

TEST(ToggleGate, EventsWithin300msOfRegistrationAreIgnored) {
  wisp::ToggleGate gate(kRegistered);
  EXPECT_FALSE(gate.accept(true, kRegistered));
  EXPECT_FALSE(gate.accept(true, kRegistered + 299ms));
  EXPECT_TRUE(gate.accept(true, kRegistered + 300ms));
}

TEST(ToggleGate, SecondEvent299msLaterIsIgnoredAnd300msLaterIsAccepted) {
  wisp::ToggleGate gate(kRegistered);
  Instant first = kRegistered + 1s;
  ASSERT_TRUE(gate.accept(true, first));
  EXPECT_FALSE(gate.accept(true, first + 299ms));
  // An ignored event does not restart the period: 300 ms after the accepted one.
  EXPECT_TRUE(gate.accept(true, first + 300ms));
  EXPECT_TRUE(gate.accept(true, first + 600ms));
}

TEST(ToggleGate, AnotherShortcutDoesNothingButRestartsThePeriod) {
  wisp::ToggleGate gate(kRegistered);
  Instant other = kRegistered + 1s;
  EXPECT_FALSE(gate.accept(false, other));          // other shortcut: not accepted ...
  EXPECT_FALSE(gate.accept(true, other + 299ms));   // ... but the period starts again from it
  EXPECT_TRUE(gate.accept(true, other + 300ms));
}

TEST(ToggleGate, AnEventPressedBeforeTheLastAcceptedOneIsIgnored) {
  wisp::ToggleGate gate(kRegistered);
  EXPECT_FALSE(gate.accept(true, kRegistered - 5s));
  ASSERT_TRUE(gate.accept(true, kRegistered + 2s));
  EXPECT_FALSE(gate.accept(true, kRegistered + 1s));
}

// Only the times the keys were pressed count, however late the events are
// handled: the gate never reads a clock of its own. Two presses 400 ms apart
// handed over at once both toggle; two presses 100 ms apart handed over a
// second apart toggle once.
TEST(ToggleGate, PressesAreJudgedByTheirOwnTimes) {
  wisp::ToggleGate gate(kRegistered);
  Instant pressed = kRegistered + 1s;
  EXPECT_TRUE(gate.accept(true, pressed));
  EXPECT_TRUE(gate.accept(true, pressed + 400ms));
  EXPECT_TRUE(gate.accept(true, pressed + 800ms));
  EXPECT_FALSE(gate.accept(true, pressed + 900ms));
}

}  // namespace
