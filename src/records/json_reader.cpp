/*
 * Reads configuration JSON straight from a string view, one byte at a time, with a single cursor
 * i_ that every method advances. Callers drive it: open consumes a bracket, next_element or
 * next_key with enter_value steps through items, the read_ methods take scalars, close consumes
 * the closing bracket, and end_of_text checks that nothing follows. ignore_value skips any value
 * without recursion and shares the remaining_depth_ counter with open and close, so kept and
 * skipped values have the same nesting limit. Every error becomes a ReadFailure whose line and
 * column are counted from the start of the text, at either the last consumed byte or the byte
 * looked at.
 */
#include "records/json_reader.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "records/json_text.hpp"
#include "shell/utf8.hpp"

namespace wisp {
namespace {

namespace jt = json_text;

// Message texts for the reader's errors; each is handed to error or peek_error, which add the
// position, so the texts themselves carry none.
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

// Only ASCII 0-9, whatever the locale; the 0 that peek_or_null gives at the end of the text is not
// a digit, so digit loops stop there.
bool is_digit(unsigned char c) { return g_ascii_isdigit(c); }

// g_unichar_to_utf8 writes at most six bytes, adds no terminator and returns the count written.
// Callers pass at most U+10FFFF, which is the highest value a surrogate pair can combine to.
void push_utf8(std::uint32_t cp, std::string& out) {
  char bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(cp, bytes)));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Unlike g_utf8_validate, a zero byte (from "\u0000") is a character.
bool valid_utf8(std::string_view s) {
  // shell::utf8_char yields the size of the leading character or nothing when the bytes start
  // none; the view shrinks by that size until it is empty, so an empty string is valid.
  while (!s.empty()) {
    const auto c = shell::utf8_char(s);
    if (!c) return false;
    s.remove_prefix(c->size);
  }
  return true;
}

}  // namespace

// A JSON number as read: an unsigned or negative integer when it has neither
// fraction nor exponent and fits 64 bits, a double otherwise.
struct JsonReader::Number {
  // Only the field that matches kind carries the value. A default Number is a floating zero, which
  // scan_number returns when it only checks a number's form.
  enum class Kind { unsigned_integer, signed_integer, floating } kind = Kind::floating;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  // Integers above 2^53 round to the nearest double, so 9007199254740993 reads as
  // 9007199254740992.0.
  double as_f64() const {
    switch (kind) {
      case Kind::unsigned_integer: return static_cast<double>(u);
      case Kind::signed_integer: return static_cast<double>(i);
      case Kind::floating: return f;
    }
    return f;
  }
  // Gives the "found" part of an invalid-type message, in the same words json_text uses for parsed
  // values.
  std::string describe() const {
    switch (kind) {
      case Kind::unsigned_integer: return jt::unexpected_unsigned(u);
      case Kind::signed_integer: return jt::unexpected_integer(i);
      case Kind::floating: return jt::unexpected_float(f);
    }
    return {};
  }
};

// --- positions -------------------------------------------------------------

ReadFailure JsonReader::at(std::size_t index, std::string_view message) const {
  // Rescans from the start of the text on each call, which is fine because it runs only when an
  // error is built. For "a\nbc" with index 3, it sees '\n' at 1, so line is 2, start_of_line is 2
  // and column is 1. If the last consumed byte is itself '\n', the column is 0 on the next line.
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
ReadFailure JsonReader::error(std::string_view message) const { return at(i_, message); }

// At the byte looked at but not consumed.
ReadFailure JsonReader::peek_error(std::string_view message) const {
  // Column is one past the cursor, so it counts the byte looked at. At the end of the text it is
  // clamped to the size, so EOF errors point just past the last byte.
  return at(std::min(s_.size(), i_ + 1), message);
}

// Shape errors made by shape_error come unplaced and take the position of the last consumed byte.
// close calls this after the closing bracket was read, which is why such errors sit on that
// bracket.
ReadFailure JsonReader::placed(ReadFailure failure) const {
  if (failure.placed) return failure;
  ReadFailure here = error("");
  failure.placed = true;
  failure.line = here.line;
  failure.column = here.column;
  return failure;
}

// --- bytes -----------------------------------------------------------------

std::optional<unsigned char> JsonReader::peek() const {
  // Returned as unsigned so that bytes of 0x80 and above compare as positive values against ASCII.
  if (i_ < s_.size()) return static_cast<unsigned char>(s_[i_]);
  return std::nullopt;
}

// A real NUL byte and the end of the text both give 0. Callers only compare the result with digits
// and punctuation, so both end a run the same way.
unsigned char JsonReader::peek_or_null() const { return peek().value_or(0); }

std::optional<unsigned char> JsonReader::next_char() {
  auto c = peek();
  if (c) ++i_;
  return c;
}

// Skips only the four JSON whitespace bytes and returns the first other byte without consuming it;
// returns nothing at the end of the text.
std::optional<unsigned char> JsonReader::parse_whitespace() {
  while (auto c = peek()) {
    if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
    eat();
  }
  return std::nullopt;
}

// Called with the opening bracket looked at, before it is consumed.
ReadStep JsonReader::enter_nested() {
  // The counter starts at 128, so the first bracket leaves 127 and the 128th open level reaches 0
  // and fails. The error is reported at the bracket, which is not yet consumed.
  if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
  return {};
}

// --- scalars ---------------------------------------------------------------

ReadStep JsonReader::parse_ident(std::string_view rest) {
  // Called after the first letter was consumed. Each byte is consumed before it is compared, so a
  // mismatch such as "nul!" is reported at the wrong byte.
  for (char expected : rest) {
    auto c = next_char();
    if (!c) return error(kEofValue);
    if (*c != static_cast<unsigned char>(expected)) return error(kExpectedIdent);
  }
  return {};
}

// Four hexadecimal digits after "\u".
Read<std::uint16_t> JsonReader::decode_hex_escape() {
  // When fewer than four bytes remain, the cursor jumps to the end so that the EOF error points
  // past the last byte; i_ never exceeds the size, so the subtraction cannot wrap.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    return error(kEofString);
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    int h = g_ascii_xdigit_value(s_[i_ + k]);
    if (h < 0) ok = false;
    value = value * 16 + std::max(h, 0);
  }
  i_ += 4;
  if (!ok) return error(kInvalidEscape);
  return static_cast<std::uint16_t>(value);
}

Read<unsigned char> JsonReader::next_or_eof() {
  auto c = next_char();
  if (!c) return error(kEofString);
  return *c;
}

ReadStep JsonReader::parse_unicode_escape(std::string& out) {
  auto n1 = decode_hex_escape();
  if (!n1) return n1.error();
  // A trailing-surrogate value arriving first is refused with the same message as an unpaired
  // leading one. Values outside D800-DFFF are complete characters at once.
  if (*n1 >= 0xdc00 && *n1 <= 0xdfff) return error(kLoneLeadingSurrogate);
  if (*n1 < 0xd800 || *n1 > 0xdbff) {
    push_utf8(*n1, out);
    return {};
  }
  // A leading surrogate: the trailing one must follow as "\uXXXX".
  for (char expected : {'\\', 'u'}) {
    auto c = peek();
    if (!c) return error(kEofString);
    eat();
    if (*c != static_cast<unsigned char>(expected)) return error(kUnexpectedEndOfHexEscape);
  }
  auto n2 = decode_hex_escape();
  if (!n2) return n2.error();
  if (*n2 < 0xdc00 || *n2 > 0xdfff) return error(kLoneLeadingSurrogate);
  push_utf8(((static_cast<std::uint32_t>(*n1 - 0xd800) << 10) | (*n2 - 0xdc00)) + 0x10000, out);
  return {};
}

// Entered with the backslash already consumed; the escape letter is consumed before it is judged,
// so an unknown letter is reported at itself.
ReadStep JsonReader::parse_escape(std::string& out) {
  auto c = next_or_eof();
  if (!c) return c.error();
  switch (*c) {
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case '/': out += '/'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'u': return parse_unicode_escape(out);
    default: return error(kInvalidEscape);
  }
  return {};
}

// Stops at a quotation mark, a backslash, a raw control byte or the end. Bytes from 0x80 up pass
// through unchecked here and are validated as a whole in parse_str.
void JsonReader::skip_to_escape() {
  while (i_ < s_.size()) {
    auto c = static_cast<unsigned char>(s_[i_]);
    if (c == '"' || c == '\\' || c < 0x20) return;
    ++i_;
  }
}

// The rest of a string whose opening quotation mark was consumed.
Read<std::string> JsonReader::parse_str() {
  // start marks the beginning of the pending run of plain bytes. Each run is appended in one piece
  // when an escape or the closing quotation mark is reached.
  std::string out;
  std::size_t start = i_;
  for (;;) {
    skip_to_escape();
    if (i_ == s_.size()) return error(kEofString);
    char c = s_[i_];
    out.append(s_.substr(start, i_ - start));
    ++i_;
    if (c == '"') {
      if (!valid_utf8(out)) return error(kInvalidCodePoint);
      return out;
    }
    // The only other byte that stops skip_to_escape is a raw control byte, which has been
    // consumed, so the error points at it.
    if (c != '\\') return error(kControlCharacter);
    if (auto escaped = parse_escape(out); !escaped) return escaped.error();
    start = i_;
  }
}

// As parse_str, for a string whose text is dropped: escapes are checked for
// their form only.
ReadStep JsonReader::ignore_str() {
  for (;;) {
    skip_to_escape();
    if (i_ == s_.size()) return error(kEofString);
    char c = s_[i_++];
    if (c == '"') return {};
    if (c != '\\') return error(kControlCharacter);
    auto e = next_or_eof();
    if (!e) return e.error();
    switch (*e) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      case 'u':
        if (auto hex = decode_hex_escape(); !hex) return hex.error();
        break;
      default: return error(kInvalidEscape);
    }
  }
}

// A number from its first digit on (a minus sign was already consumed when
// `positive` is false). With `keep` false the number is only checked for its
// form and dropped.
Read<JsonReader::Number> JsonReader::scan_number(bool positive, bool keep) {
  // start is the first digit, after any minus sign. A zero followed by a digit, as in "01", fails
  // at the second digit. At the end of the text, keep decides whether the message is the EOF one
  // or "invalid number".
  const std::size_t start = i_;
  auto first = next_char();
  if (!first) return error(keep ? kEofValue : kInvalidNumber);
  if (*first == '0') {
    if (is_digit(peek_or_null())) return peek_error(kInvalidNumber);
  } else if (is_digit(*first)) {
    while (is_digit(peek_or_null())) eat();
  } else {
    return error(kInvalidNumber);
  }
  // Without a fraction, frac_begin equals frac_end, so the fraction view taken later is empty.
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
    // "1." or "1.e5" has no fraction digits and fails at the byte after the point.
    if (frac_end == frac_begin) {
      return peek_error(keep && !peek() ? kEofValue : kInvalidNumber);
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
    if (!c) return error(keep ? kEofValue : kInvalidNumber);
    if (!is_digit(*c)) return error(kInvalidNumber);
    // Only the first exponent digit is taken when keep is false; later digits are only consumed,
    // so an unkept number never reaches the range check.
    exponent = *c - '0';
    while (is_digit(peek_or_null())) {
      unsigned char d = peek_or_null();
      eat();
      if (!keep) continue;
      exponent = exponent * 10 + (d - '0');
      // Past INT32_MAX, which is far beyond any double exponent: "0e99999999999" and
      // "1e-99999999999" give a signed zero, while "1e99999999999" is out of range. The exponent
      // is at most ten times INT32_MAX plus nine, so it still fits 64 bits.
      if (exponent > std::numeric_limits<std::int32_t>::max()) {
        // An exponent beyond any double: too large unless the digits are
        // all zero or the exponent is negative, which make zero.
        std::string_view mantissa_int = s_.substr(start, int_end - start);
        std::string_view mantissa_frac = s_.substr(frac_begin, frac_end - frac_begin);
        bool zero = mantissa_int.find_first_not_of('0') == std::string_view::npos &&
                    mantissa_frac.find_first_not_of('0') == std::string_view::npos;
        if (!zero && positive_exp) return error(kNumberOutOfRange);
        while (is_digit(peek_or_null())) eat();
        return Number{Number::Kind::floating, 0, 0, positive ? 0.0 : -0.0};
      }
    }
    if (!positive_exp) exponent = -exponent;
  }
  // Form only: callers that drop the value get the default floating zero.
  if (!keep) return Number{};

  std::string_view int_digits = s_.substr(start, int_end - start);
  // from_chars fails past 2^64 - 1, and such integers fall through to the double path. "-5"
  // computes 0 - 5 in uint64 and casts it back to -5; 2^63 becomes INT64_MIN. "-0" stays a float
  // so that its sign is kept.
  if (integral) {
    std::uint64_t value = 0;
    auto r = std::from_chars(int_digits.data(), int_digits.data() + int_digits.size(), value);
    if (r.ec == std::errc{}) {
      if (positive) return Number{Number::Kind::unsigned_integer, value, 0, 0};
      if (value == 0) return Number{Number::Kind::floating, 0, 0, -0.0};
      if (value <= (std::uint64_t{1} << 63)) {
        return Number{Number::Kind::signed_integer, 0, static_cast<std::int64_t>(0 - value), 0};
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
    if (magnitude > 0) return error(kNumberOutOfRange);
    value = 0;
  }
  return Number{Number::Kind::floating, 0, 0, positive ? value : -value};
}

// Consumes the whole offending scalar so that, through placed, the error sits at its last byte; an
// error met while reading it wins instead. An array or object is not consumed, so its error sits
// at the last byte before it.
ReadFailure JsonReader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek_or_null()) {
    case 'n': case 't': case 'f': {
      const unsigned char c = peek_or_null();
      eat();
      const std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
      if (auto ident = parse_ident(rest); !ident) return ident.error();
      found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const bool positive = peek_or_null() != '-';
      if (!positive) eat();
      auto number = scan_number(positive, true);
      if (!number) return number.error();
      found = number->describe();
      break;
    }
    case '"': {
      eat();
      auto text = parse_str();
      if (!text) return text.error();
      found = jt::unexpected_string(*text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return peek_error(kExpectedValue);
  }
  return placed(ReadFailure{jt::invalid_type(found, expected)});
}

Read<std::string> JsonReader::read_string() {
  auto p = parse_whitespace();
  if (!p) return peek_error(kEofValue);
  if (*p != '"') return invalid_type("a string");
  eat();
  return parse_str();
}

Read<bool> JsonReader::read_bool() {
  auto p = parse_whitespace();
  if (!p) return peek_error(kEofValue);
  if (*p != 't' && *p != 'f') return invalid_type("a boolean");
  eat();
  // The value was fixed by the first letter; parse_ident then checks the rest of "true" or
  // "false".
  const bool value = *p == 't';
  if (auto ident = parse_ident(value ? "rue" : "alse"); !ident) return ident.error();
  return value;
}

Read<double> JsonReader::read_f64() {
  auto p = parse_whitespace();
  if (!p) return peek_error(kEofValue);
  // Integers are accepted too and converted through as_f64.
  if (*p != '-' && !is_digit(*p)) return invalid_type("f64");
  const bool positive = *p != '-';
  if (!positive) eat();
  auto number = scan_number(positive, true);
  if (!number) return number.error();
  return number->as_f64();
}

ReadStep JsonReader::end_of_text() {
  // Any byte other than whitespace is reported at itself.
  if (parse_whitespace()) return peek_error(kTrailingCharacters);
  return {};
}

// --- arrays and objects ----------------------------------------------------

Read<JsonReader::Nest> JsonReader::open(std::string_view expected, std::string_view brackets) {
  // A bracket of the other kind, say '{' when only "[" is allowed, gives the invalid-type error
  // "map". The depth is checked before the bracket is consumed.
  auto p = parse_whitespace();
  if (!p) return peek_error(kEofValue);
  if ((*p != '[' && *p != '{') || brackets.find(static_cast<char>(*p)) == std::string_view::npos) {
    return invalid_type(expected);
  }
  if (auto entered = enter_nested(); !entered) return entered.error();
  eat();
  return Nest{static_cast<char>(*p)};
}

// The depth is restored first, and the closing bracket is read even when the content failed. That
// reading moves the cursor so that placed puts an unplaced shape error after the bracket; a
// content error still takes precedence over the bracket's own result.
ReadStep JsonReader::close(const Nest& nest, ReadStep content) {
  leave_nested();
  ReadStep end = nest.is_array() ? end_seq() : end_map();
  if (!content) return placed(content.error());
  return end;
}

// The byte that starts the next item of an array or object, after the comma
// that separates it from the one before (no comma before the first item);
// nothing at the bracket `close` that ends the array or object.
Read<std::optional<unsigned char>> JsonReader::next_item(bool& first, unsigned char close,
                                                         std::string_view eof,
                                                         std::string_view comma_or_end) {
  // The returned byte is not consumed; only a separating comma is.
  auto p = parse_whitespace();
  if (!p) return peek_error(eof);
  if (*p == close) return std::optional<unsigned char>();
  if (*p == ',' && !first) {
    eat();
    p = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    return peek_error(comma_or_end);
  }
  // After a comma the text ended, so a value was still due.
  if (!p) return peek_error(kEofValue);
  return p;
}

Read<bool> JsonReader::next_element(Nest& nest) {
  auto p = next_item(nest.first, ']', kEofList, kExpectedListCommaOrEnd);
  if (!p) return p.error();
  if (!*p) return false;
  // ']' only gets here when it follows a comma, because a ']' seen first was handled by next_item.
  if (**p == ']') return peek_error(kTrailingComma);
  return true;
}

Read<std::optional<std::string>> JsonReader::next_key(Nest& nest) {
  auto p = next_item(nest.first, '}', kEofObject, kExpectedObjectCommaOrEnd);
  if (!p) return p.error();
  if (!*p) return std::optional<std::string>();
  if (**p == '"') {
    eat();
    auto key = parse_str();
    if (!key) return key.error();
    return std::optional<std::string>(std::move(key).value());
  }
  // '}' right after a comma.
  if (**p == '}') return peek_error(kTrailingComma);
  return peek_error(kKeyMustBeString);
}

// EOF here uses the object message, since a colon only occurs inside objects.
ReadStep JsonReader::enter_value() {
  auto p = parse_whitespace();
  if (!p) return peek_error(kEofObject);
  if (*p != ':') return peek_error(kExpectedColon);
  eat();
  return {};
}

// The closing bracket of an array whose wanted elements were all read.
ReadStep JsonReader::end_seq() {
  // Used when the caller stops reading elements early. An element still ahead, as in ",2", is
  // reported as trailing characters, while ",]" is reported as a trailing comma.
  auto p = parse_whitespace();
  if (!p) return peek_error(kEofList);
  if (*p == ']') {
    eat();
    return {};
  }
  if (*p == ',') {
    eat();
    auto q = parse_whitespace();
    return peek_error(q && *q == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return peek_error(kTrailingCharacters);
}

// A comma here is always reported as a trailing comma, whatever follows it.
ReadStep JsonReader::end_map() {
  auto p = parse_whitespace();
  if (!p) return peek_error(kEofObject);
  if (*p == '}') {
    eat();
    return {};
  }
  return peek_error(*p == ',' ? kTrailingComma : kTrailingCharacters);
}

// Iterative, with an explicit stack. enclosing is the innermost open container and outer holds the
// ones around it. Example "[1,{"a":2}]": '[' opens, 1 is read, the comma is consumed, '{' pushes
// '[' onto outer, the key "a" and its colon are read, then 2, after which '}' and ']' close, and
// outer empties.
ReadStep JsonReader::ignore_value() {
  std::vector<char> outer;  // frames around the enclosing one
  std::optional<char> enclosing;
  for (;;) {
    auto p = parse_whitespace();
    if (!p) return peek_error(kEofValue);
    std::optional<char> opened;
    ReadStep scalar;
    switch (*p) {
      case 'n': eat(); scalar = parse_ident("ull"); break;
      case 't': eat(); scalar = parse_ident("rue"); break;
      case 'f': eat(); scalar = parse_ident("alse"); break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        const bool positive = *p != '-';
        if (!positive) eat();
        if (auto number = scan_number(positive, false); !number) scalar = number.error();
        break;
      }
      case '"': eat(); scalar = ignore_str(); break;
      case '[':
      case '{':
        // The current container moves onto outer before the new one takes its place.
        if (enclosing) outer.push_back(*enclosing);
        enclosing.reset();
        if (auto entered = enter_nested(); !entered) return entered;
        eat();
        opened = static_cast<char>(*p);
        break;
      default: return peek_error(kExpectedValue);
    }
    if (!scalar) return scalar;

    bool accept_comma;
    char frame;
    if (opened) {
      accept_comma = false;
      frame = *opened;
    } else if (enclosing) {
      accept_comma = true;
      frame = *enclosing;
    } else {
      // A bare scalar is the whole value, and nothing after it is consumed.
      return {};  // a scalar at the top
    }

    // Close every frame that ends here.
    for (;;) {
      auto q = parse_whitespace();
      if (!q) return peek_error(frame == '[' ? kEofList : kEofObject);
      if (*q == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (*q == ']' && frame == '[') || (*q == '}' && frame == '{');
      if (!closes) {
        if (accept_comma) {
          return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
        }
        break;
      }
      eat();
      leave_nested();
      if (outer.empty()) return {};
      frame = outer.back();
      outer.pop_back();
      accept_comma = true;
    }

    // In an object, each item starts with a string key and a colon before its value; this applies
    // right after '{' as well.
    if (frame == '{') {
      auto k = parse_whitespace();
      if (!k) return peek_error(kEofObject);
      if (*k != '"') return peek_error(kKeyMustBeString);
      eat();
      if (auto key = ignore_str(); !key) return key;
      if (auto colon = enter_value(); !colon) return colon;
    }
    enclosing = frame;
  }
}

}  // namespace wisp
