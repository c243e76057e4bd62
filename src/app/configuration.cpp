#include "app/configuration.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

#include "app/json_text.hpp"

// The record reader works straight on the text, one byte at a time, so that
// every error can say exactly where reading stopped. Positions follow one
// rule: an error is reported either "here" (the column of the last byte
// consumed) or "at the next byte" (the column of the byte that was looked at
// but not consumed). Errors that a record raises about its own shape (missing,
// duplicate or too few fields) are placed where the reader stands once the
// record's closing bracket has been consumed.

namespace wisp {
namespace {

namespace jt = json_text;

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Arrays and objects may nest 127 levels; the outermost record is level 1.
constexpr int kNestingLimit = 128;

// A reading error; `placed` is false until it has a position.
struct ReadFailure {
  std::string message;
  bool placed = false;
  std::size_t line = 0;
  std::size_t column = 0;
};

ReadFailure unplaced(std::string message) { return ReadFailure{std::move(message)}; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void push_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    std::uint32_t cp;
    std::uint32_t min;
    if ((b & 0xe0) == 0xc0) { need = 1; cp = b & 0x1f; min = 0x80; }
    else if ((b & 0xf0) == 0xe0) { need = 2; cp = b & 0x0f; min = 0x800; }
    else if ((b & 0xf8) == 0xf0) { need = 3; cp = b & 0x07; min = 0x10000; }
    else return false;
    if (s.size() - i <= need) return false;
    for (std::size_t k = 1; k <= need; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += need + 1;
  }
  return true;
}

// A JSON number as read: an unsigned or negative integer when it has neither
// fraction nor exponent and fits 64 bits, a double otherwise.
struct Number {
  enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::floating;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  double as_f64() const {
    switch (kind) {
      case Kind::unsigned_integer: return static_cast<double>(u);
      case Kind::signed_integer: return static_cast<double>(i);
      case Kind::floating: return f;
    }
    return f;
  }
  std::string describe() const {
    switch (kind) {
      case Kind::unsigned_integer: return jt::unexpected_unsigned(u);
      case Kind::signed_integer: return jt::unexpected_integer(i);
      case Kind::floating: return jt::unexpected_float(f);
    }
    return {};
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // --- positions -----------------------------------------------------------

  ReadFailure at(std::size_t index, std::string_view message) const {
    std::size_t start_of_line = 0;
    std::size_t line = 1;
    for (std::size_t k = 0; k < index; ++k) {
      if (s_[k] == '\n') {
        ++line;
        start_of_line = k + 1;
      }
    }
    return ReadFailure{std::string(message), true, line, index - start_of_line};
  }
  // At the last byte consumed.
  ReadFailure error(std::string_view message) const { return at(i_, message); }
  // At the byte looked at but not consumed.
  ReadFailure peek_error(std::string_view message) const {
    return at(std::min(s_.size(), i_ + 1), message);
  }
  void place(ReadFailure& f) const {
    if (!f.placed) {
      ReadFailure here = error("");
      f.placed = true;
      f.line = here.line;
      f.column = here.column;
    }
  }

  // --- bytes ---------------------------------------------------------------

  std::optional<unsigned char> peek() const {
    if (i_ < s_.size()) return static_cast<unsigned char>(s_[i_]);
    return std::nullopt;
  }
  unsigned char peek_or_null() const { return peek().value_or(0); }
  void eat() { ++i_; }
  std::optional<unsigned char> next_char() {
    auto c = peek();
    if (c) ++i_;
    return c;
  }
  std::optional<unsigned char> parse_whitespace() {
    while (auto c = peek()) {
      if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
      eat();
    }
    return std::nullopt;
  }

  // --- nesting ---------------------------------------------------------------

  // Called with the opening bracket looked at, before it is consumed.
  void enter_nested() {
    if (--remaining_depth_ == 0) throw peek_error(kRecursionLimit);
  }
  void leave_nested() { ++remaining_depth_; }

  // --- scalars -------------------------------------------------------------

  void parse_ident(std::string_view rest) {
    for (char expected : rest) {
      auto c = next_char();
      if (!c) throw error(kEofValue);
      if (*c != static_cast<unsigned char>(expected)) throw error(kExpectedIdent);
    }
  }

  // Four hexadecimal digits after "\u".
  std::uint16_t decode_hex_escape() {
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      throw error(kEofString);
    }
    int value = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      int h = hex_value(static_cast<unsigned char>(s_[i_ + k]));
      if (h < 0) ok = false;
      value = value * 16 + std::max(h, 0);
    }
    i_ += 4;
    if (!ok) throw error(kInvalidEscape);
    return static_cast<std::uint16_t>(value);
  }

  unsigned char next_or_eof() {
    auto c = next_char();
    if (!c) throw error(kEofString);
    return *c;
  }

  void parse_unicode_escape(std::string& out) {
    std::uint16_t n1 = decode_hex_escape();
    if (n1 >= 0xdc00 && n1 <= 0xdfff) throw error(kLoneLeadingSurrogate);
    if (n1 < 0xd800 || n1 > 0xdbff) {
      push_utf8(n1, out);
      return;
    }
    // A leading surrogate: the trailing one must follow as "\uXXXX".
    for (char expected : {'\\', 'u'}) {
      auto c = peek();
      if (!c) throw error(kEofString);
      eat();
      if (*c != static_cast<unsigned char>(expected)) throw error(kUnexpectedEndOfHexEscape);
    }
    std::uint16_t n2 = decode_hex_escape();
    if (n2 < 0xdc00 || n2 > 0xdfff) throw error(kLoneLeadingSurrogate);
    push_utf8(((static_cast<std::uint32_t>(n1 - 0xd800) << 10) | (n2 - 0xdc00)) + 0x10000, out);
  }

  void parse_escape(std::string& out) {
    switch (next_or_eof()) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': parse_unicode_escape(out); break;
      default: throw error(kInvalidEscape);
    }
  }

  void skip_to_escape() {
    while (i_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) return;
      ++i_;
    }
  }

  // The rest of a string whose opening quotation mark was consumed.
  std::string parse_str() {
    std::string out;
    std::size_t start = i_;
    for (;;) {
      skip_to_escape();
      if (i_ == s_.size()) throw error(kEofString);
      char c = s_[i_];
      out.append(s_.substr(start, i_ - start));
      ++i_;
      if (c == '"') {
        if (!valid_utf8(out)) throw error(kInvalidCodePoint);
        return out;
      }
      if (c != '\\') throw error(kControlCharacter);
      parse_escape(out);
      start = i_;
    }
  }

  // As parse_str, for a string whose text is dropped: escapes are checked
  // for their form only.
  void ignore_str() {
    for (;;) {
      skip_to_escape();
      if (i_ == s_.size()) throw error(kEofString);
      char c = s_[i_++];
      if (c == '"') return;
      if (c != '\\') throw error(kControlCharacter);
      switch (next_or_eof()) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': decode_hex_escape(); break;
        default: throw error(kInvalidEscape);
      }
    }
  }

  // A number from its first digit on (a minus sign was already consumed when
  // `positive` is false). With `keep` false the number is only checked for
  // its form and dropped.
  Number scan_number(bool positive, bool keep) {
    const std::size_t start = i_;
    auto first = next_char();
    if (!first) throw error(keep ? kEofValue : kInvalidNumber);
    if (*first == '0') {
      if (is_digit(peek_or_null())) throw peek_error(kInvalidNumber);
    } else if (is_digit(*first)) {
      while (is_digit(peek_or_null())) eat();
    } else {
      throw error(kInvalidNumber);
    }
    const std::size_t int_end = i_;
    std::size_t frac_begin = i_;
    std::size_t frac_end = i_;
    bool integral = true;
    std::int64_t exponent = 0;

    if (peek_or_null() == '.') {
      eat();
      integral = false;
      frac_begin = i_;
      while (is_digit(peek_or_null())) eat();
      frac_end = i_;
      if (frac_end == frac_begin) {
        throw peek_error(keep && !peek() ? kEofValue : kInvalidNumber);
      }
    }
    unsigned char e = peek_or_null();
    if (e == 'e' || e == 'E') {
      eat();
      integral = false;
      bool positive_exp = true;
      if (peek_or_null() == '+') {
        eat();
      } else if (peek_or_null() == '-') {
        eat();
        positive_exp = false;
      }
      auto c = next_char();
      if (!c) throw error(keep ? kEofValue : kInvalidNumber);
      if (!is_digit(*c)) throw error(kInvalidNumber);
      exponent = *c - '0';
      while (is_digit(peek_or_null())) {
        unsigned char d = peek_or_null();
        eat();
        if (!keep) continue;
        exponent = exponent * 10 + (d - '0');
        if (exponent > std::numeric_limits<std::int32_t>::max()) {
          // An exponent beyond any double: too large unless the digits are
          // all zero or the exponent is negative, which make zero.
          std::string_view mantissa_int = s_.substr(start, int_end - start);
          std::string_view mantissa_frac = s_.substr(frac_begin, frac_end - frac_begin);
          bool zero = mantissa_int.find_first_not_of('0') == std::string_view::npos &&
                      mantissa_frac.find_first_not_of('0') == std::string_view::npos;
          if (!zero && positive_exp) throw error(kNumberOutOfRange);
          while (is_digit(peek_or_null())) eat();
          return Number{Number::Kind::floating, 0, 0, positive ? 0.0 : -0.0};
        }
      }
      if (!positive_exp) exponent = -exponent;
    }
    if (!keep) return {};

    std::string_view int_digits = s_.substr(start, int_end - start);
    if (integral) {
      std::uint64_t value = 0;
      auto r = std::from_chars(int_digits.data(), int_digits.data() + int_digits.size(), value);
      if (r.ec == std::errc{}) {
        if (positive) return Number{Number::Kind::unsigned_integer, value, 0, 0};
        if (value == 0) return Number{Number::Kind::floating, 0, 0, -0.0};
        if (value <= (std::uint64_t{1} << 63)) {
          return Number{Number::Kind::signed_integer, 0,
                        static_cast<std::int64_t>(0 - value), 0};
        }
        return Number{Number::Kind::floating, 0, 0, -static_cast<double>(value)};
      }
    }
    // The nearest double to the decimal text.
    std::string_view text = s_.substr(start, i_ - start);
    double value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range || std::isinf(value)) {
      // Overflow or underflow: tell them apart by the decimal magnitude.
      std::int64_t magnitude;
      auto nz = int_digits.find_first_not_of('0');
      if (nz != std::string_view::npos) {
        magnitude = static_cast<std::int64_t>(int_digits.size() - nz) + exponent;
      } else {
        std::string_view frac = s_.substr(frac_begin, frac_end - frac_begin);
        magnitude = -static_cast<std::int64_t>(frac.find_first_not_of('0')) + exponent;
      }
      if (magnitude > 0) throw error(kNumberOutOfRange);
      value = 0;
    }
    return Number{Number::Kind::floating, 0, 0, positive ? value : -value};
  }

  // Reads the value ahead, which is not of the expected kind, and throws the
  // invalid-type error describing it (or the error met while reading it).
  [[noreturn]] void invalid_type(std::string_view expected) {
    std::string found;
    switch (peek_or_null()) {
      case 'n': eat(); parse_ident("ull"); found = "null"; break;
      case 't': eat(); parse_ident("rue"); found = "boolean `true`"; break;
      case 'f': eat(); parse_ident("alse"); found = "boolean `false`"; break;
      case '-': eat(); found = scan_number(false, true).describe(); break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        found = scan_number(true, true).describe();
        break;
      case '"': eat(); found = jt::unexpected_string(parse_str()); break;
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default: throw peek_error(kExpectedValue);
    }
    ReadFailure f = unplaced(jt::invalid_type(found, expected));
    place(f);
    throw f;
  }

  std::string read_string() {
    auto p = parse_whitespace();
    if (!p) throw peek_error(kEofValue);
    if (*p != '"') invalid_type("a string");
    eat();
    return parse_str();
  }

  bool read_bool() {
    auto p = parse_whitespace();
    if (!p) throw peek_error(kEofValue);
    if (*p == 't') {
      eat();
      parse_ident("rue");
      return true;
    }
    if (*p == 'f') {
      eat();
      parse_ident("alse");
      return false;
    }
    invalid_type("a boolean");
  }

  double read_f64() {
    auto p = parse_whitespace();
    if (!p) throw peek_error(kEofValue);
    if (*p == '-') {
      eat();
      return scan_number(false, true).as_f64();
    }
    if (is_digit(*p)) return scan_number(true, true).as_f64();
    invalid_type("f64");
  }

  // --- arrays and objects ----------------------------------------------------

  // Whether another element follows; consumes the comma before it.
  bool next_element(bool& first) {
    auto p = parse_whitespace();
    if (!p) throw peek_error(kEofList);
    if (*p == ']') return false;
    if (*p == ',' && !first) {
      eat();
      p = parse_whitespace();
    } else if (first) {
      first = false;
    } else {
      throw peek_error(kExpectedListCommaOrEnd);
    }
    if (!p) throw peek_error(kEofValue);
    if (*p == ']') throw peek_error(kTrailingComma);
    return true;
  }

  // The next member's key, or nothing at the closing brace.
  std::optional<std::string> next_key(bool& first) {
    auto p = parse_whitespace();
    if (!p) throw peek_error(kEofObject);
    if (*p == '}') return std::nullopt;
    if (*p == ',' && !first) {
      eat();
      p = parse_whitespace();
    } else if (first) {
      first = false;
    } else {
      throw peek_error(kExpectedObjectCommaOrEnd);
    }
    if (!p) throw peek_error(kEofValue);
    if (*p == '"') {
      eat();
      return parse_str();
    }
    if (*p == '}') throw peek_error(kTrailingComma);
    throw peek_error(kKeyMustBeString);
  }

  void parse_object_colon() {
    auto p = parse_whitespace();
    if (!p) throw peek_error(kEofObject);
    if (*p != ':') throw peek_error(kExpectedColon);
    eat();
  }

  // The closing bracket of an array whose wanted elements were all read.
  std::optional<ReadFailure> end_seq() {
    auto p = parse_whitespace();
    if (!p) return peek_error(kEofList);
    if (*p == ']') {
      eat();
      return std::nullopt;
    }
    if (*p == ',') {
      eat();
      auto q = parse_whitespace();
      return peek_error(q && *q == ']' ? kTrailingComma : kTrailingCharacters);
    }
    return peek_error(kTrailingCharacters);
  }

  std::optional<ReadFailure> end_map() {
    auto p = parse_whitespace();
    if (!p) return peek_error(kEofObject);
    if (*p == '}') {
      eat();
      return std::nullopt;
    }
    return peek_error(*p == ',' ? kTrailingComma : kTrailingCharacters);
  }

  // Reads and drops one value of any kind (the value of an unknown key).
  void ignore_value() {
    std::vector<char> outer;  // frames around the enclosing one
    std::optional<char> enclosing;
    for (;;) {
      auto p = parse_whitespace();
      if (!p) throw peek_error(kEofValue);
      std::optional<char> opened;
      switch (*p) {
        case 'n': eat(); parse_ident("ull"); break;
        case 't': eat(); parse_ident("rue"); break;
        case 'f': eat(); parse_ident("alse"); break;
        case '-': eat(); scan_number(false, false); break;
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
          scan_number(true, false);
          break;
        case '"': eat(); ignore_str(); break;
        case '[':
        case '{':
          if (enclosing) outer.push_back(*enclosing);
          enclosing.reset();
          enter_nested();
          eat();
          opened = static_cast<char>(*p);
          break;
        default: throw peek_error(kExpectedValue);
      }

      bool accept_comma;
      char frame;
      if (opened) {
        accept_comma = false;
        frame = *opened;
      } else if (enclosing) {
        accept_comma = true;
        frame = *enclosing;
      } else {
        return;  // a scalar at the top
      }

      // Close every frame that ends here.
      for (;;) {
        auto q = parse_whitespace();
        if (!q) throw peek_error(frame == '[' ? kEofList : kEofObject);
        if (*q == ',' && accept_comma) {
          eat();
          break;
        }
        bool closes = (*q == ']' && frame == '[') || (*q == '}' && frame == '{');
        if (!closes) {
          if (accept_comma) {
            throw peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
          }
          break;
        }
        eat();
        leave_nested();
        if (outer.empty()) return;
        frame = outer.back();
        outer.pop_back();
        accept_comma = true;
      }

      if (frame == '{') {
        auto k = parse_whitespace();
        if (!k) throw peek_error(kEofObject);
        if (*k != '"') throw peek_error(kKeyMustBeString);
        eat();
        ignore_str();
        auto c = parse_whitespace();
        if (!c) throw peek_error(kEofObject);
        if (*c != ':') throw peek_error(kExpectedColon);
        eat();
      }
      enclosing = frame;
    }
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  int remaining_depth_ = kNestingLimit;
};

// --- records -------------------------------------------------------------------

template <std::size_t N>
struct RecordShape {
  std::string_view expected;     // "struct X"
  std::string_view length_text;  // "struct X with N elements"
  std::array<std::string_view, N> fields;
};

constexpr RecordShape<5> kAppConfigShape{
    "struct WispConfig",
    "struct WispConfig with 5 elements",
    {"windows", "user_agent", "system_tray", "system_tray_path", "proxy_url"}};

constexpr RecordShape<11> kWindowConfigShape{
    "struct WindowConfig",
    "struct WindowConfig with 11 elements",
    {"url", "hide_title_bar", "fullscreen", "width", "height", "resizable", "url_type",
     "always_on_top", "dark_mode", "disabled_web_shortcuts", "activation_shortcut"}};

constexpr RecordShape<3> kPlatformValueShape{
    "struct PlatformSpecific",
    "struct PlatformSpecific with 3 elements",
    {"macos", "linux", "windows"}};

template <std::size_t N>
std::optional<std::size_t> field_index(const RecordShape<N>& shape, std::string_view key) {
  for (std::size_t k = 0; k < N; ++k) {
    if (shape.fields[k] == key) return k;
  }
  return std::nullopt;
}

// Reads one record in object or array form; `read_field(record, k)` reads the
// value of the k-th declared field.
template <class Record, std::size_t N, class ReadField>
Record read_record(Reader& r, const RecordShape<N>& shape, ReadField read_field) {
  auto p = r.parse_whitespace();
  if (!p) throw r.peek_error(kEofValue);
  if (*p != '[' && *p != '{') r.invalid_type(shape.expected);
  const bool array_form = *p == '[';

  r.enter_nested();
  r.eat();
  Record record{};
  std::optional<ReadFailure> failure;
  try {
    if (array_form) {
      bool first = true;
      for (std::size_t k = 0; k < N; ++k) {
        if (!r.next_element(first)) throw unplaced(jt::invalid_length(k, shape.length_text));
        read_field(record, k);
      }
    } else {
      std::array<bool, N> seen{};
      bool first = true;
      while (auto key = r.next_key(first)) {
        auto k = field_index(shape, *key);
        if (!k) {
          r.parse_object_colon();
          r.ignore_value();
          continue;
        }
        if (seen[*k]) throw unplaced(jt::duplicate_field(shape.fields[*k]));
        r.parse_object_colon();
        read_field(record, *k);
        seen[*k] = true;
      }
      for (std::size_t k = 0; k < N; ++k) {
        if (!seen[k]) throw unplaced(jt::missing_field(shape.fields[k]));
      }
    }
  } catch (ReadFailure& f) {
    failure = std::move(f);
  }
  r.leave_nested();
  // The record's own errors are placed after its closing bracket.
  auto end = array_form ? r.end_seq() : r.end_map();
  if (failure) {
    r.place(*failure);
    throw *failure;
  }
  if (end) throw *end;
  return record;
}

template <class T, class ReadValue>
PlatformSpecific<T> read_platform_value(Reader& r, ReadValue read_value) {
  return read_record<PlatformSpecific<T>>(
      r, kPlatformValueShape, [&](PlatformSpecific<T>& v, std::size_t k) {
        T& slot = k == 0 ? v.macos : k == 1 ? v.linux : v.windows;
        slot = read_value(r);
      });
}

PlatformSpecific<std::string> read_platform_value_string(Reader& r) {
  return read_platform_value<std::string>(r, [](Reader& rr) { return rr.read_string(); });
}

PlatformSpecific<bool> read_platform_value_bool(Reader& r) {
  return read_platform_value<bool>(r, [](Reader& rr) { return rr.read_bool(); });
}

WindowConfig read_window_config(Reader& r) {
  return read_record<WindowConfig>(r, kWindowConfigShape, [&](WindowConfig& c, std::size_t k) {
    switch (k) {
      case 0: c.url = r.read_string(); break;
      case 1: c.hide_title_bar = r.read_bool(); break;
      case 2: c.fullscreen = r.read_bool(); break;
      case 3: c.width = r.read_f64(); break;
      case 4: c.height = r.read_f64(); break;
      case 5: c.resizable = r.read_bool(); break;
      case 6: c.url_type = r.read_string(); break;
      case 7: c.always_on_top = r.read_bool(); break;
      case 8: c.dark_mode = r.read_bool(); break;
      case 9: c.disabled_web_shortcuts = r.read_bool(); break;
      case 10: c.activation_shortcut = r.read_string(); break;
    }
  });
}

std::vector<WindowConfig> read_window_list(Reader& r) {
  auto p = r.parse_whitespace();
  if (!p) throw r.peek_error(kEofValue);
  if (*p != '[') r.invalid_type("a sequence");
  r.enter_nested();
  r.eat();
  std::vector<WindowConfig> windows;
  std::optional<ReadFailure> failure;
  try {
    bool first = true;
    while (r.next_element(first)) windows.push_back(read_window_config(r));
  } catch (ReadFailure& f) {
    failure = std::move(f);
  }
  r.leave_nested();
  auto end = r.end_seq();
  if (failure) {
    r.place(*failure);
    throw *failure;
  }
  if (end) throw *end;
  return windows;
}

WispConfig read_app_config_record(Reader& r) {
  return read_record<WispConfig>(r, kAppConfigShape, [&](WispConfig& c, std::size_t k) {
    switch (k) {
      case 0: c.windows = read_window_list(r); break;
      case 1: c.user_agent = read_platform_value_string(r); break;
      case 2: c.system_tray = read_platform_value_bool(r); break;
      case 3: c.system_tray_path = r.read_string(); break;
      case 4: c.proxy_url = r.read_string(); break;
    }
  });
}

// --- writing ---------------------------------------------------------------------

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write_f64(std::string& out, double value) {
  out += std::isfinite(value) ? jt::format_f64(value) : "null";
}

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

std::string ConfigError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

ReadResult<WispConfig> read_app_config(std::string_view text) {
  Reader r(text);
  try {
    WispConfig config = read_app_config_record(r);
    if (r.parse_whitespace()) throw r.peek_error(kTrailingCharacters);
    return config;
  } catch (ReadFailure& f) {
    r.place(f);
    return ConfigError{std::move(f.message), f.line, f.column};
  }
}

std::string write_window_config(const WindowConfig& c) {
  std::string out = "{";
  auto key = [&](std::string_view name) {
    if (out.size() > 1) out += ',';
    write_string(out, name);
    out += ':';
  };
  key("url");
  write_string(out, c.url);
  key("hide_title_bar");
  write_bool(out, c.hide_title_bar);
  key("fullscreen");
  write_bool(out, c.fullscreen);
  key("width");
  write_f64(out, c.width);
  key("height");
  write_f64(out, c.height);
  key("resizable");
  write_bool(out, c.resizable);
  key("url_type");
  write_string(out, c.url_type);
  key("always_on_top");
  write_bool(out, c.always_on_top);
  key("dark_mode");
  write_bool(out, c.dark_mode);
  key("disabled_web_shortcuts");
  write_bool(out, c.disabled_web_shortcuts);
  key("activation_shortcut");
  write_string(out, c.activation_shortcut);
  out += '}';
  return out;
}

std::string_view expect_app_config() { return kAppConfigShape.expected; }
std::string_view expect_window_config() { return kWindowConfigShape.expected; }
std::string_view expect_platform_value() { return kPlatformValueShape.expected; }

std::optional<std::size_t> app_config_field_index(std::string_view key) {
  return field_index(kAppConfigShape, key);
}
std::optional<std::size_t> window_config_field_index(std::string_view key) {
  return field_index(kWindowConfigShape, key);
}
std::optional<std::size_t> platform_value_field_index(std::string_view key) {
  return field_index(kPlatformValueShape, key);
}

}  // namespace wisp
