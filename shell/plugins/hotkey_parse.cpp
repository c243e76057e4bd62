// Shortcut texts: "+"-separated, case-insensitive tokens, any number of
// modifiers and exactly one key, e.g. "Ctrl+Alt+K" or "CmdOrCtrl+Shift+F5".

#include <glib.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugins/global_shortcut.hpp"

namespace shell::global_shortcut {
namespace {

// An empty alias slot means no alias; key_of skips empty ones.
struct NamedKey {
  std::string_view canonical;
  std::string_view keysym;  // X keysym name
  std::array<std::string_view, 2> aliases;
};

// Key codes: 1-26 letters, 27-36 digits, 37-60 F1-F24, then this table.
constexpr int kFirstNamedCode = 61;
// Entry i gets code 61+i, so Space is 61 and BracketRight is 87. Reordering or inserting entries
// changes the codes, and with them every shortcut id.
constexpr NamedKey kNamedKeys[] = {
    {"Space", "space", {}},
    {"Enter", "Return", {"Return"}},
    {"Tab", "Tab", {}},
    {"Escape", "Escape", {"Esc"}},
    {"Backspace", "BackSpace", {}},
    {"Delete", "Delete", {}},
    {"Insert", "Insert", {}},
    {"Home", "Home", {}},
    {"End", "End", {}},
    {"PageUp", "Page_Up", {}},
    {"PageDown", "Page_Down", {}},
    {"Up", "Up", {"ArrowUp"}},
    {"Down", "Down", {"ArrowDown"}},
    {"Left", "Left", {"ArrowLeft"}},
    {"Right", "Right", {"ArrowRight"}},
    {"Plus", "plus", {}},
    {"Minus", "minus", {"-"}},
    {"Equal", "equal", {"="}},
    {"Comma", "comma", {","}},
    {"Period", "period", {"."}},
    {"Slash", "slash", {"/"}},
    {"Backslash", "backslash", {"\\"}},
    {"Semicolon", "semicolon", {";"}},
    {"Quote", "apostrophe", {"'"}},
    {"Backquote", "grave", {"`"}},
    {"BracketLeft", "bracketleft", {"["}},
    {"BracketRight", "bracketright", {"]"}},
};

struct Modifier {
  std::string_view name;
  std::uint32_t flag;
};

// On this system the command-or-control modifier is Control.
constexpr Modifier kModifiers[] = {
    {"shift", kShift},         {"ctrl", kControl},    {"control", kControl},
    {"alt", kAlt},             {"option", kAlt},      {"super", kSuper},
    {"meta", kSuper},          {"cmd", kSuper},       {"command", kSuper},
    {"cmdorctrl", kControl},   {"commandorcontrol", kControl},
};

// code is the number packed into the shortcut id, and canonical is the spelling stored in
// Shortcut::key.
struct Key {
  int code;
  std::string canonical;
};

// Only ASCII space, tab, CR and LF are stripped.
std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Whether `token` is `name` when ASCII letters are folded (`name` holds no
// zero byte). Key names are ASCII; the folding never follows the locale.
bool same_name(std::string_view token, std::string_view name) {
  // Sizes are compared first, so the case-insensitive compare covers exactly name.size() bytes and
  // a prefix never matches.
  return token.size() == name.size() && g_ascii_strncasecmp(token.data(), name.data(), name.size()) == 0;
}

std::optional<std::uint32_t> modifier_of(std::string_view token) {
  for (const Modifier& m : kModifiers) {
    if (same_name(token, m.name)) return m.flag;
  }
  return std::nullopt;
}

// A letter maps to 1-26 (K is 11), a digit to 27-36 ('0' is 27), and F1-F24 to 37-60 (F5 is 41).
// Other single characters fall through to the table's aliases, such as "-" or "/". "+" can never
// be a token, hence the named key "Plus".
std::optional<Key> key_of(std::string_view token) {
  if (token.size() == 1) {
    const char c = g_ascii_toupper(token[0]);
    if (c >= 'A' && c <= 'Z') return Key{1 + (c - 'A'), std::string(1, c)};
    if (c >= '0' && c <= '9') return Key{27 + (c - '0'), std::string(1, c)};
  }
  if (token.size() >= 2 && token.size() <= 3 && (token[0] == 'F' || token[0] == 'f') &&
      token[1] >= '1' && token[1] <= '9') {
    int number = token[1] - '0';
    if (token.size() == 3) {
      if (token[2] < '0' || token[2] > '9') return std::nullopt;
      number = number * 10 + (token[2] - '0');
    }
    // F25 to F99 are refused, and F0 never matches because the second character must be 1-9.
    if (number <= 24) return Key{36 + number, "F" + std::to_string(number)};
    return std::nullopt;
  }
  for (std::size_t i = 0; i < std::size(kNamedKeys); ++i) {
    const NamedKey& named = kNamedKeys[i];
    bool match = same_name(token, named.canonical);
    for (std::string_view alias : named.aliases) {
      match = match || (!alias.empty() && same_name(token, alias));
    }
    // The canonical name is returned even when an alias matched, so "esc" and "Escape" give the
    // same key.
    if (match) return Key{kFirstNamedCode + static_cast<int>(i), std::string(named.canonical)};
  }
  return std::nullopt;
}

}  // namespace

// The text is split on '+', and each token is trimmed and tried as a modifier before it is tried
// as a key. Repeated modifiers simply OR together.
Result<Shortcut> parse(std::string_view text) {
  if (trim(text).empty()) return make_error("empty shortcut");
  Shortcut shortcut;
  std::optional<Key> key;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('+', start);
    const std::string_view token =
        trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Rejects doubled or trailing separators, as in "Ctrl++K" or "Ctrl+".
    if (token.empty()) return make_error("empty token in `" + std::string(text) + "`");
    if (auto flag = modifier_of(token)) {
      shortcut.modifiers |= *flag;
    } else if (auto found = key_of(token)) {
      // Any second key is refused, even a repeat such as "A+a".
      if (key) return make_error("shortcut has more than one key");
      key = std::move(found);
    } else {
      return make_error("unknown key `" + std::string(token) + "`");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!key) return make_error("shortcut `" + std::string(text) + "` has no key");
  shortcut.key = std::move(key->canonical);
  // The key code sits above the four low bits. "Ctrl+K" gives 11<<4 = 176, ORed with the Control
  // flag.
  shortcut.id = static_cast<std::uint32_t>(key->code) << 4 | shortcut.modifiers;
  return shortcut;
}

// The key must survive a round trip through key_of with its canonical spelling; anything else
// gives the empty string that bind reports as "no key". Modifiers are always written in the order
// Shift, Control, Alt, Super, so Ctrl+Shift+F5 gives "<Shift><Control>F5".
std::string keysym_name(const Shortcut& shortcut) {
  const std::optional<Key> key = key_of(shortcut.key);
  if (!key || key->canonical != shortcut.key) return {};
  std::string text;
  if (shortcut.modifiers & kShift) text += "<Shift>";
  if (shortcut.modifiers & kControl) text += "<Control>";
  if (shortcut.modifiers & kAlt) text += "<Alt>";
  if (shortcut.modifiers & kSuper) text += "<Super>";
  if (key->code >= kFirstNamedCode) {
    text += kNamedKeys[key->code - kFirstNamedCode].keysym;
  } else if (key->code <= 26) {
    // Letters are written lowercase, so "K" becomes "k".
    text += g_ascii_tolower(shortcut.key[0]);
  } else {
    text += shortcut.key;  // digits and F-keys are their own keysym names
  }
  return text;
}

}  // namespace shell::global_shortcut
