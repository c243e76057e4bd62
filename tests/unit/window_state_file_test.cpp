// The window-state file: forgiving reading and merging of saved records.

#include "shell/plugins/window_state_file.hpp"

#include <gtest/gtest.h>

#include "shell/plugins/window_state.hpp"

namespace ws = shell::window_state;
using shell::Json;

// Any text that is not a well-formed JSON object, including an empty string, arrays, scalars and a
// trailing comma, reads as an empty object rather than an error.
TEST(WindowStateFile, DamagedOrForeignTextReadsAsEmpty) {
  for (const char* text : {"", "{", "[1,2]", "null", "\"text\"", "{\"a\": 1,}"}) {
    EXPECT_EQ(ws::parse_state_text(text), Json::object()) << text;
  }
  EXPECT_EQ(ws::parse_state_text(R"({"main": {"width": 10}})")["main"]["width"], 10);
}

// A member whose JSON type does not match its field is left unset instead of converted: the string
// "5" does not become y, and the number 1 does not become visible.
TEST(WindowStateFile, RecordLeavesOutMembersOfTheWrongKind) {
  Json state = Json::parse(R"({
    "main": {"width": 800, "height": 0, "x": -20, "y": "5", "maximized": true,
             "visible": 1, "decorated": false},
    "broken": 7
  })");
  ws::WindowRecord r = ws::record_for(state, "main");
  EXPECT_EQ(r.width, 800);
  // Zero counts as not positive, so height stays unset while width 800 is kept.
  EXPECT_FALSE(r.height) << "a size must be positive";
  EXPECT_EQ(r.x, -20);
  EXPECT_FALSE(r.y);
  EXPECT_EQ(r.maximized, true);
  EXPECT_FALSE(r.visible);
  EXPECT_EQ(r.decorated, false);
  EXPECT_FALSE(r.fullscreen);
  // An entry that is not an object, here the number 7, gives a record with every field unset, the
  // same as a missing name.
  ws::WindowRecord none = ws::record_for(state, "broken");
  EXPECT_FALSE(none.width || none.maximized);
  EXPECT_FALSE(ws::record_for(state, "absent").x);
}

// The floor is 200 for width and 150 for height, and each is checked on its own, so 199 by 600
// keeps only the height.
TEST(WindowStateFile, SizesBelowTheSmallestRestoredAreLeftOut) {
  struct Case {
    const char* entry;
    std::optional<std::int64_t> width, height;
  };
  const Case cases[] = {
      {R"({"width": 1, "height": 1, "x": 5, "y": 6})", std::nullopt, std::nullopt},
      {R"({"width": 199, "height": 600})", std::nullopt, 600},
      {R"({"width": 800, "height": 149})", 800, std::nullopt},
      {R"({"width": 200, "height": 150})", 200, 150},
  };
  for (const Case& c : cases) {
    ws::WindowRecord r = ws::record_for(Json{{"main", Json::parse(c.entry)}}, "main");
    EXPECT_EQ(r.width, c.width) << c.entry;
    EXPECT_EQ(r.height, c.height) << c.entry;
  }
  // The position of a tiny window stays.
  ws::WindowRecord tiny = ws::record_for(Json{{"main", Json::parse(cases[0].entry)}}, "main");
  EXPECT_EQ(tiny.x, 5);
  EXPECT_EQ(tiny.y, 6);
}

// Only the "main" entry changes; its unknown "extra" member and the whole "other" entry survive
// the merge.
TEST(WindowStateFile, MergeWritesOnlyFlaggedPropertiesAndKeepsTheRest) {
  Json state = Json::parse(R"({
    "main": {"width": 800, "height": 600, "x": 10, "y": 20, "maximized": false,
             "visible": true, "decorated": true, "fullscreen": false, "extra": "kept"},
    "other": {"width": 300}
  })");
  ws::WindowRecord now;
  now.width = 1024;
  now.height = 768;
  now.x = 50;
  now.y = 60;
  now.maximized = true;
  now.visible = false;
  now.decorated = false;
  now.fullscreen = true;

  struct Case {
    std::uint32_t flags;
    Json expected;
  } cases[] = {
      {ws::kFullscreen,
       Json::parse(R"({"width": 800, "height": 600, "x": 10, "y": 20, "maximized": false,
                       "visible": true, "decorated": true, "fullscreen": true, "extra": "kept"})")},
      {55, Json::parse(R"({"width": 1024, "height": 768, "x": 50, "y": 60, "maximized": true,
                           "visible": true, "decorated": false, "fullscreen": true,
                           "extra": "kept"})")},
      {ws::kAll, Json::parse(R"({"width": 1024, "height": 768, "x": 50, "y": 60,
                                 "maximized": true, "visible": false, "decorated": false,
                                 "fullscreen": true, "extra": "kept"})")},
  };
  for (const Case& c : cases) {
    // Each case merges into a fresh copy, so the cases do not see each other's writes.
    Json merged = state;
    ws::merge_record(merged, "main", now, c.flags);
    EXPECT_EQ(merged["main"], c.expected) << "flags " << c.flags;
    EXPECT_EQ(merged["other"], state["other"]);
  }
}

// A name with no entry yet gets every field that is set in the record, whatever the flags, while
// unset fields such as x and fullscreen stay absent.
TEST(WindowStateFile, NewEntryGetsEverythingKnownAndUnknownStaysOut) {
  Json state = Json::array();  // not an object: replaced
  ws::WindowRecord now;
  now.width = 640;
  now.height = 480;
  now.maximized = false;
  ws::merge_record(state, "fresh", now, ws::kFullscreen);
  EXPECT_EQ(state, Json::parse(R"({"fresh": {"width": 640, "height": 480, "maximized": false}})"));
}
