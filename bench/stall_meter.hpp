#pragma once
// The longest stall of the main loop, as the longest gap between two ticks
// of a short timer on it.

#include <algorithm>
#include <chrono>

#include <glib.h>

namespace bench {

struct StallMeter {
  using Clock = std::chrono::steady_clock;
  explicit StallMeter(guint period_ms) : source(g_timeout_add(period_ms, &StallMeter::tick, this)) {}
  ~StallMeter() { g_source_remove(source); }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  void reset() {
    last = Clock::now();
    longest_ms = 0;
  }

  Clock::time_point last = Clock::now();
  double longest_ms = 0;
  guint source;

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallMeter*>(data);
    const auto now = Clock::now();
    self->longest_ms = std::max(self->longest_ms, std::chrono::duration<double, std::milli>(now - self->last).count());
    self->last = now;
    return G_SOURCE_CONTINUE;
  }
};

}  // namespace bench
