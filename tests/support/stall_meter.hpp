#pragma once
// How long the main loop goes without coming back to a short timer on it:
// the longest gap between two ticks, and the most processor time the main
// thread spent within one gap. The second is what the main loop was busy
// with, whatever else the machine runs; the first adds the time it waited
// for a processor.

#include <time.h>

#include <algorithm>
#include <chrono>

#include <glib.h>

namespace test_support {

struct StallMeter {
  using Clock = std::chrono::steady_clock;
  explicit StallMeter(guint period_ms) : source(g_timeout_add(period_ms, &StallMeter::tick, this)) { reset(); }
  ~StallMeter() { g_source_remove(source); }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  void reset() {
    last = Clock::now();
    last_cpu_ms = thread_cpu_ms();
    longest_ms = 0;
    busiest_ms = 0;
  }

  Clock::time_point last;
  double last_cpu_ms = 0;
  double longest_ms = 0;  // the longest gap
  double busiest_ms = 0;  // the most processor time of the main thread in one gap
  guint source;

 private:
  static double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }

  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallMeter*>(data);
    const auto now = Clock::now();
    const double cpu = thread_cpu_ms();
    self->longest_ms = std::max(self->longest_ms, std::chrono::duration<double, std::milli>(now - self->last).count());
    self->busiest_ms = std::max(self->busiest_ms, cpu - self->last_cpu_ms);
    self->last = now;
    self->last_cpu_ms = cpu;
    return G_SOURCE_CONTINUE;
  }
};

}  // namespace test_support
