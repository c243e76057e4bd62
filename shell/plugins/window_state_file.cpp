/*
 * Reads and updates the window-state JSON object, keyed by window label. parse_state_text turns
 * file text into that object. record_for pulls one window's typed record out of it, leaving out
 * any member of the wrong kind or out of range. merge_record writes chosen properties of a live
 * record back into the window's entry. An unset optional is never written, so what the file
 * already holds survives a merge.
 */
#include "window_state_file.hpp"

#include "shell/plugins/window_state.hpp"

namespace shell::window_state {

Json parse_state_text(std::string_view text) {
  // With no callback and exceptions off, bad text gives a discarded value instead of throwing.
  Json state = Json::parse(text, nullptr, false);
  if (state.is_discarded() || !state.is_object()) return Json::object();
  return state;
}

namespace {

std::optional<std::int64_t> int_member(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  // This bound keeps the cast below defined. The cast truncates toward zero, so 1280.7 becomes
  // 1280 and -0.5 becomes 0; 2e9 is dropped.
  if (!(v > -1e9 && v < 1e9)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::optional<bool> bool_member(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

template <class T>
void put(Json& entry, const char* key, const std::optional<T>& value) {
  // An empty optional writes nothing, so the entry keeps its earlier value for that key.
  if (value) entry[key] = *value;
}

}  // namespace

WindowRecord record_for(const Json& state, const std::string& label) {
  WindowRecord r;
  auto it = state.find(label);
  // A missing or non-object entry yields a record with every field empty.
  if (it == state.end() || !it->is_object()) return r;
  const Json& e = *it;
  r.width = int_member(e, "width");
  r.height = int_member(e, "height");
  // A window smaller than this is of no use; such a size keeps the window's own.
  if (r.width && *r.width < kMinWidth) r.width.reset();
  // For example, a saved height of 120 is below kMinHeight (150), so it is dropped and the window
  // keeps its own height.
  if (r.height && *r.height < kMinHeight) r.height.reset();
  r.x = int_member(e, "x");
  r.y = int_member(e, "y");
  r.maximized = bool_member(e, "maximized");
  r.visible = bool_member(e, "visible");
  r.decorated = bool_member(e, "decorated");
  r.fullscreen = bool_member(e, "fullscreen");
  return r;
}

void merge_record(Json& state, const std::string& label, const WindowRecord& current,
                  std::uint32_t flags) {
  // A non-object state is replaced whole, discarding what it held.
  if (!state.is_object()) state = Json::object();
  Json& entry = state[label];
  if (!entry.is_object()) {
    entry = Json::object();
    // A fresh entry ignores the caller's flags and takes every property of `current` that is set.
    flags = kAll;
  }
  if (flags & kSize) {
    put(entry, "width", current.width);
    put(entry, "height", current.height);
  }
  if (flags & kPosition) {
    put(entry, "x", current.x);
    put(entry, "y", current.y);
  }
  if (flags & kMaximized) put(entry, "maximized", current.maximized);
  if (flags & kVisible) put(entry, "visible", current.visible);
  if (flags & kDecorations) put(entry, "decorated", current.decorated);
  if (flags & kFullscreen) put(entry, "fullscreen", current.fullscreen);
}

}  // namespace shell::window_state
