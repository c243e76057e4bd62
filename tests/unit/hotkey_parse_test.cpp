// Shortcut texts: modifiers, keys, canonical names, ids and error texts.

#include <cctype>
#include <clocale>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/plugins/global_shortcut.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace gs = shell::global_shortcut;

// One text the parser must accept: the modifier bits it should yield, the canonical key name it
// should report, and the accelerator string that keysym_name should build from the result.
struct Accepted {
  const char* text;
  std::uint32_t modifiers;
  const char* key;
  const char* keysym;
};

// The texts cover several features: aliases such as CmdOrCtrl and Option, any letter case, spaces
// around tokens, and the key placed before the modifiers. In every expected accelerator the
// modifiers appear in the order Shift, Control, Alt, Super, whatever order the text used. Letter
// keys become uppercase in the key field and lowercase in the keysym.
const Accepted kAccepted[] = {
    {"Ctrl+Alt+K", gs::kControl | gs::kAlt, "K", "<Control><Alt>k"},
    {"control+option+k", gs::kControl | gs::kAlt, "K", "<Control><Alt>k"},
    {"CmdOrCtrl+Shift+F5", gs::kControl | gs::kShift, "F5", "<Shift><Control>F5"},
    {"CommandOrControl+f24", gs::kControl, "F24", "<Control>F24"},
    {"Super+Space", gs::kSuper, "Space", "<Super>space"},
    {"Meta+1", gs::kSuper, "1", "<Super>1"},
    {"Cmd+Command+0", gs::kSuper, "0", "<Super>0"},
    {"SHIFT+alt+super+ctrl+Z", gs::kShift | gs::kAlt | gs::kSuper | gs::kControl, "Z",
     "<Shift><Control><Alt><Super>z"},
    {" Ctrl + Alt + k ", gs::kControl | gs::kAlt, "K", "<Control><Alt>k"},
    {"k+Ctrl", gs::kControl, "K", "<Control>k"},
    {"F1", 0, "F1", "F1"},
    {"Alt+Return", gs::kAlt, "Enter", "<Alt>Return"},
    {"Alt+enter", gs::kAlt, "Enter", "<Alt>Return"},
    {"Ctrl+Esc", gs::kControl, "Escape", "<Control>Escape"},
    {"Ctrl+Backspace", gs::kControl, "Backspace", "<Control>BackSpace"},
    {"Ctrl+Delete", gs::kControl, "Delete", "<Control>Delete"},
    {"Ctrl+Insert", gs::kControl, "Insert", "<Control>Insert"},
    {"Ctrl+Home", gs::kControl, "Home", "<Control>Home"},
    {"Ctrl+End", gs::kControl, "End", "<Control>End"},
    {"Ctrl+Tab", gs::kControl, "Tab", "<Control>Tab"},
    {"Ctrl+pageup", gs::kControl, "PageUp", "<Control>Page_Up"},
    {"Ctrl+PageDown", gs::kControl, "PageDown", "<Control>Page_Down"},
    {"Alt+ArrowUp", gs::kAlt, "Up", "<Alt>Up"},
    {"Alt+Down", gs::kAlt, "Down", "<Alt>Down"},
    {"Alt+arrowleft", gs::kAlt, "Left", "<Alt>Left"},
    {"Alt+Right", gs::kAlt, "Right", "<Alt>Right"},
    {"Ctrl+Plus", gs::kControl, "Plus", "<Control>plus"},
    {"Ctrl+-", gs::kControl, "Minus", "<Control>minus"},
    {"Ctrl+Minus", gs::kControl, "Minus", "<Control>minus"},
    {"Ctrl+=", gs::kControl, "Equal", "<Control>equal"},
    {"Ctrl+,", gs::kControl, "Comma", "<Control>comma"},
    {"Ctrl+.", gs::kControl, "Period", "<Control>period"},
    {"Ctrl+/", gs::kControl, "Slash", "<Control>slash"},
    {"Ctrl+\\", gs::kControl, "Backslash", "<Control>backslash"},
    {"Ctrl+;", gs::kControl, "Semicolon", "<Control>semicolon"},
    {"Ctrl+'", gs::kControl, "Quote", "<Control>apostrophe"},
    {"Ctrl+`", gs::kControl, "Backquote", "<Control>grave"},
    {"Ctrl+[", gs::kControl, "BracketLeft", "<Control>bracketleft"},
    {"Ctrl+BracketRight", gs::kControl, "BracketRight", "<Control>bracketright"},
};

// Both the plain test and the Turkish-locale test share this helper. The ASSERT in the loop ends
// the whole helper at the first text that fails to parse, so later cases go unchecked. It also
// protects the dereferences of parsed below.
void expect_accepted(std::span<const Accepted> cases) {
  for (const Accepted& c : cases) {
    const auto parsed = gs::parse(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(gs::keysym_name(parsed.value()), c.keysym) << c.text;
  }
}

TEST(HotkeyParse, AcceptedTextsGiveModifiersCanonicalKeyAndKeysym) { expect_accepted(kAccepted); }

// One text the parser must refuse, with the exact message it must give.
struct Rejected {
  const char* text;
  const char* error;
};

// The messages for "no key" and "empty token" quote the whole text in backticks, while "more than
// one key" does not. A text of only spaces counts as empty. "Ctrl+ +K" shows that a token of
// spaces is trimmed and then counts as empty. F0 and F25 fall outside F1 to F24 and are reported
// as unknown keys.
const Rejected kRejected[] = {
    {"", "empty shortcut"},
    {"   ", "empty shortcut"},
    {"Ctrl+Alt", "shortcut `Ctrl+Alt` has no key"},
    {"Shift", "shortcut `Shift` has no key"},
    {"Ctrl+A+B", "shortcut has more than one key"},
    {"F1+F2", "shortcut has more than one key"},
    {"Ctrl++K", "empty token in `Ctrl++K`"},
    {"Ctrl+", "empty token in `Ctrl+`"},
    {"+K", "empty token in `+K`"},
    {"Ctrl+ +K", "empty token in `Ctrl+ +K`"},
    {"Ctrl+Hyper+K", "unknown key `Hyper`"},
    {"Ctrl+F25", "unknown key `F25`"},
    {"Ctrl+F0", "unknown key `F0`"},
    {"Ctrl+KK", "unknown key `KK`"},
    {"Ctrl+é", "unknown key `é`"},
};

TEST(HotkeyParse, RejectedTextsGiveClearErrors) {
  for (const Rejected& c : kRejected) {
    const auto parsed = gs::parse(c.text);
    // The ASSERT makes sure the call failed before error() is read, so the message comparison runs
    // only on a failed parse.
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message, c.error) << c.text;
  }
}

TEST(HotkeyParse, IdFollowsModifiersAndKeyOnly) {
  // Spelling, case, aliases and order do not change the shortcut.
  const auto a = gs::parse("Ctrl+Alt+K");
  // Each text here must compare equal to the parse of "Ctrl+Alt+K". The last one repeats Ctrl, so
  // a duplicate modifier is accepted and merges into the same bit.
  for (const char* same : {"alt+control+k", "CmdOrCtrl+Option+K", "K+Alt+Ctrl", "Ctrl+Ctrl+Alt+K"}) {
    const auto b = gs::parse(same);
    ASSERT_TRUE(b.ok()) << same;
    EXPECT_EQ(b.value(), a.value()) << same;
  }
  // Any difference in modifiers or key gives a different id.
  std::set<std::uint32_t> ids;
  // There are fourteen texts, and each differs from the others in its modifiers or key. If any two
  // produced the same id, the set would end up smaller than the array and the check below would
  // fail.
  const char* distinct[] = {"Ctrl+Alt+K", "Ctrl+K",   "Alt+K",    "Ctrl+Alt+L", "Ctrl+Alt+Shift+K",
                            "Super+K",    "K",        "Ctrl+F11", "Ctrl+1",     "Ctrl+Enter",
                            "Ctrl+Right", "Ctrl+Minus", "Ctrl+F1", "Ctrl+BracketRight"};
  for (const char* text : distinct) {
    const auto parsed = gs::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    // A valid parse never yields id zero. The hand-built Shortcuts at the end of this file use 0
    // as their id.
    EXPECT_NE(parsed->id, 0u) << text;
    ids.insert(parsed->id);
  }
  EXPECT_EQ(ids.size(), std::size(distinct));
}

// Each expected keysym is fed back through GTK's own accelerator parser. A key of 0 means the
// toolkit did not recognise the string. The modifiers are compared bit by bit, with Alt checked
// against GDK_MOD1_MASK.
TEST(HotkeyParse, KeysymNamesAreAcceleratorsTheToolkitReads) {
  for (const Accepted& c : kAccepted) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accelerator_parse(c.keysym, &key, &mods);
    EXPECT_NE(key, 0u) << c.keysym;
    const bool control = mods & GDK_CONTROL_MASK, shift = mods & GDK_SHIFT_MASK,
               alt = mods & GDK_MOD1_MASK, super = mods & GDK_SUPER_MASK;
    EXPECT_EQ(control, (c.modifiers & gs::kControl) != 0) << c.keysym;
    EXPECT_EQ(shift, (c.modifiers & gs::kShift) != 0) << c.keysym;
    EXPECT_EQ(alt, (c.modifiers & gs::kAlt) != 0) << c.keysym;
    EXPECT_EQ(super, (c.modifiers & gs::kSuper) != 0) << c.keysym;
  }
}

// Switches the process to the Turkish UTF-8 locale for the scope, generating
// it into a private folder when the system does not have it. Under it the C
// library's case folding does not pair 'i' with 'I'.
class TurkishLocale {
 public:
  // When setlocale succeeds at once, folder_ stays empty and nothing is generated. Otherwise
  // localedef writes the locale into a new temporary folder, LOCPATH points the C library there,
  // and setlocale is tried again. If that also fails, active() reports false and the test skips.
  TurkishLocale() {
    if (std::setlocale(LC_ALL, kName)) return;
    const std::string target = (folder_.emplace().path() / kName).string();
    gchar* argv[] = {const_cast<gchar*>("localedef"), const_cast<gchar*>("-i"), const_cast<gchar*>("tr_TR"),
                     const_cast<gchar*>("-f"), const_cast<gchar*>("UTF-8"), const_cast<gchar*>(target.c_str()),
                     nullptr};
    // The spawn's return value and exit status are ignored. A failed generation shows up only
    // through active().
    g_spawn_sync(nullptr, argv, nullptr,
                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_setenv("LOCPATH", folder_->path().c_str(), TRUE);
    std::setlocale(LC_ALL, kName);
  }
  // The locale goes back to "C" rather than to whatever was set before. LOCPATH is removed only
  // when this object set it.
  ~TurkishLocale() {
    std::setlocale(LC_ALL, "C");
    if (folder_) g_unsetenv("LOCPATH");
  }
  bool active() const {
    // Passing nullptr queries the current locale without changing it.
    const char* current = std::setlocale(LC_ALL, nullptr);
    return current && std::string(current) == kName;
  }

  static constexpr const char* kName = "tr_TR.UTF-8";

 private:
  // Engaged only when generation was attempted. The TempDir keeps the generated locale files in
  // place for the lifetime of this object.
  std::optional<test_support::TempDir> folder_;
};

TEST(HotkeyParse, TextsParseTheSameUnderATurkishLocale) {
  TurkishLocale turkish;
  if (!turkish.active()) GTEST_SKIP() << "the tr_TR.UTF-8 locale is missing and cannot be generated here";
  // The locale shows the fault the parser must not have.
  ASSERT_NE(std::toupper('i'), 'I');
  ASSERT_NE(std::tolower('I'), 'i');

  // Under this locale, "i" must still become the key "I" and must still go back to the lowercase
  // keysym "i".
  const Accepted turkish_cases[] = {
      {"Ctrl+Alt+i", gs::kControl | gs::kAlt, "I", "<Control><Alt>i"},
      {"SHIFT+K", gs::kShift, "K", "<Shift>k"},
      {"Ctrl+INSERT", gs::kControl, "Insert", "<Control>Insert"},
  };
  expect_accepted(turkish_cases);
  // Every ordinary case is also run again under the Turkish locale.
  expect_accepted(kAccepted);
}

TEST(HotkeyParse, KeysymNameIsEmptyForAKeyParseNeverYields) {
  // A lowercase "k" is not the canonical form that parse returns, and "Hyper" is not a known key.
  // For both, keysym_name returns an empty string.
  EXPECT_EQ(gs::keysym_name(gs::Shortcut{gs::kControl, "k", 0}), "");
  EXPECT_EQ(gs::keysym_name(gs::Shortcut{gs::kControl, "Hyper", 0}), "");
}

}  // namespace
