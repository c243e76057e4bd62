#pragma once
// The window-state file: a JSON object from window label to that window's
// saved size, position and state. Reading is forgiving: a damaged file or a
// member of the wrong kind is treated as absent, never as an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace shell::window_state {

struct WindowRecord {
  std::optional<std::int64_t> width, height, x, y;
  std::optional<bool> maximized, visible, decorated, fullscreen;
};

// The file's object; an empty object for a missing, damaged or non-object text.
Json parse_state_text(std::string_view text);

// The smallest saved size that is restored.
constexpr std::int64_t kMinWidth = 200;
constexpr std::int64_t kMinHeight = 150;

// The record saved under `label` (members of the wrong kind, and a width or
// height below the smallest restored size, are left out; a size is restored
// only with both).
WindowRecord record_for(const Json& state, const std::string& label);

// Writes the properties of `current` selected by `flags` into the entry of
// `label`, keeping everything else of the file. A new entry gets every
// property `current` knows.
void merge_record(Json& state, const std::string& label, const WindowRecord& current,
                  std::uint32_t flags);

}  // namespace shell::window_state
