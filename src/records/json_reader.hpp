#pragma once
// The byte-level JSON reader under the configuration records, and their
// source of values for the record reader (records/record_reader.hpp). It works
// straight on the text, one byte at a time, so that every error can say
// exactly where reading stopped. Positions follow one rule: an error is
// reported either "here" (the column of the last byte consumed) or "at the
// next byte" (the column of the byte that was looked at but not consumed).
// Errors that a record raises about its own shape (missing, duplicate or too
// few fields) are placed where the reader stands once the record's closing
// bracket has been consumed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/result.hpp"

namespace wisp {

// A reading error. Lines count from 1; the column counts the bytes of that
// line up to and including the byte at which reading stopped. `placed` is
// false for an error about a record's own shape until the record is closed.
struct ReadFailure {
  std::string message;
  bool placed = false;
  std::size_t line = 0;
  std::size_t column = 0;
};

// A value read, or the error that ended reading.
template <class T>
using Read = shell::Result<T, ReadFailure>;
// A step of reading that yields nothing but may fail.
using ReadStep = shell::Result<void, ReadFailure>;

class JsonReader {
 public:
  using Error = ReadFailure;

  // An array or object being read: its opening bracket, and whether its
  // first item is still ahead.
  struct Nest {
    char bracket;
    bool first = true;

    bool is_array() const { return bracket == '['; }
  };

  explicit JsonReader(std::string_view text) : s_(text) {}

  // --- values ----------------------------------------------------------------

  Read<std::string> read_string();
  Read<bool> read_bool();
  Read<double> read_f64();

  // Reads the value ahead, which is not of the expected kind, and gives the
  // invalid-type error describing it (or the error met while reading it).
  ReadFailure invalid_type(std::string_view expected);

  // Reads and drops one value of any kind (the value of an unknown key).
  ReadStep ignore_value();

  // Nothing but whitespace up to the end of the text.
  ReadStep end_of_text();

  // --- arrays and objects ----------------------------------------------------

  // Consumes the opening bracket ahead, which must be one of `brackets`
  // ("[", "{" or both); otherwise the invalid-type error for `expected`.
  // Arrays and objects may nest 127 levels.
  Read<Nest> open(std::string_view expected, std::string_view brackets = "[{");

  // Consumes the closing bracket of what `open` opened, after its content was
  // read with the outcome `content`. An error of the content comes first, and
  // one about the record's own shape is placed after the closing bracket.
  ReadStep close(const Nest& nest, ReadStep content);

  // In an array: whether another element follows; consumes the comma before it.
  Read<bool> next_element(Nest& nest);

  // In an object: the next member's key, or nothing at the closing brace.
  Read<std::optional<std::string>> next_key(Nest& nest);

  // The colon between a member's key and its value.
  ReadStep enter_value();

  // An error about a record's own shape, placed when the record is closed.
  static ReadFailure shape_error(std::string message) { return ReadFailure{std::move(message)}; }

  // `failure`, placed here when it has no position yet.
  ReadFailure placed(ReadFailure failure) const;

 private:
  ReadFailure at(std::size_t index, std::string_view message) const;
  ReadFailure error(std::string_view message) const;
  ReadFailure peek_error(std::string_view message) const;

  std::optional<unsigned char> peek() const;
  unsigned char peek_or_null() const;
  void eat() { ++i_; }
  std::optional<unsigned char> next_char();
  std::optional<unsigned char> parse_whitespace();

  ReadStep enter_nested();
  void leave_nested() { ++remaining_depth_; }

  ReadStep parse_ident(std::string_view rest);
  Read<std::uint16_t> decode_hex_escape();
  Read<unsigned char> next_or_eof();
  ReadStep parse_unicode_escape(std::string& out);
  ReadStep parse_escape(std::string& out);
  void skip_to_escape();
  Read<std::string> parse_str();
  ReadStep ignore_str();
  struct Number;
  Read<Number> scan_number(bool positive, bool keep);
  Read<std::optional<unsigned char>> next_item(bool& first, unsigned char close, std::string_view eof,
                                              std::string_view comma_or_end);
  ReadStep end_seq();
  ReadStep end_map();

  std::string_view s_;
  std::size_t i_ = 0;
  int remaining_depth_ = 128;  // the outermost record is level 1
};

}  // namespace wisp
