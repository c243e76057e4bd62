#pragma once
// The X server's clock against this process's monotonic one. The server
// stamps every key event with its own time, in milliseconds that wrap at
// 2^32; a busy desktop may hand the event over much later. This tells when
// the key was really pressed, on the clock the rest of the program reads.

#include <chrono>
#include <cstdint>

#include <gdk/gdk.h>

namespace shell::global_shortcut {

class ServerClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // Both clocks taken as one: `server_ms` read by the server at `local`.
  ServerClock(std::uint32_t server_ms, Instant local);

  // Reads the server's clock once, a round trip to the display (main thread,
  // an X11 display).
  static ServerClock read(GdkDisplay* display);

  // When the server stamped `server_ms`, on this process's clock, judged at
  // `now`: never later than `now`. An event without a stamp (0) happened now.
  Instant instant_of(std::uint32_t server_ms, Instant now) const;

 private:
  std::uint32_t offset_ms_;  // the server's clock minus this one, modulo 2^32
};

}  // namespace shell::global_shortcut
