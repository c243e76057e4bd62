#include "server_clock.hpp"

#include <gdk/gdkx.h>

#include <memory>

namespace shell::global_shortcut {
namespace {

std::uint32_t milliseconds_of(ServerClock::Instant instant) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

struct WindowEnd {
  void operator()(GdkWindow* window) const { gdk_window_destroy(window); }
};

}  // namespace

ServerClock::ServerClock(std::uint32_t server_ms, Instant local)
    : offset_ms_(server_ms - milliseconds_of(local)) {}

ServerClock ServerClock::read(GdkDisplay* display) {
  // The server tells its time in the event that a property change on a
  // window of ours raises; an unseen window serves.
  GdkWindowAttr attributes{};
  attributes.wclass = GDK_INPUT_ONLY;
  attributes.window_type = GDK_WINDOW_TEMP;
  attributes.x = attributes.y = -100;
  attributes.width = attributes.height = 1;
  attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
  std::unique_ptr<GdkWindow, WindowEnd> window(
      gdk_window_new(gdk_screen_get_root_window(gdk_display_get_default_screen(display)),
                     &attributes, GDK_WA_X | GDK_WA_Y));
  Instant sent = std::chrono::steady_clock::now();
  std::uint32_t server_ms = gdk_x11_get_server_time(window.get());
  Instant received = std::chrono::steady_clock::now();
  // The server read its clock somewhere between the two.
  return ServerClock(server_ms, sent + (received - sent) / 2);
}

ServerClock::Instant ServerClock::instant_of(std::uint32_t server_ms, Instant now) const {
  if (server_ms == 0) return now;
  std::uint32_t server_now = milliseconds_of(now) + offset_ms_;
  // How long before now, on the wrapping clock; an event stamped after now
  // (the two clocks drifted apart) happened now.
  auto age = static_cast<std::int32_t>(server_now - server_ms);
  return age > 0 ? now - std::chrono::milliseconds(age) : now;
}

}  // namespace shell::global_shortcut
