#pragma once
// The record reader's source of values (records/record_reader.hpp) over a JSON
// value already parsed, such as a page call's argument. Objects give their
// members in ascending byte order of their keys; a byte list (kept as one
// binary value) is read as the array of its bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace wisp {

class JsonValueReader {
 public:
  using Error = shell::Error;
  using Step = shell::Result<void>;

  // An array, object or byte list being read, and where in it reading stands.
  struct Nest {
    const shell::Json* value;
    std::size_t index = 0;                 // next element of an array or byte list
    shell::Json::const_iterator member{};  // next member of an object
    shell::Json byte{};                    // the byte ahead, of a byte list

    bool is_array() const { return !value->is_object(); }
  };

  explicit JsonValueReader(const shell::Json& value) : ahead_(&value) {}

  // The value ahead.
  const shell::Json& value() const { return *ahead_; }

  // The array, object or byte list ahead; otherwise the invalid-type error
  // for `expected`.
  shell::Result<Nest> open(std::string_view expected) const;

  // Whether another element is ahead; it becomes the value ahead.
  shell::Result<bool> next_element(Nest& nest);

  // The next member's key, or nothing after the last; the member's value
  // becomes the value ahead.
  shell::Result<std::optional<std::string_view>> next_key(Nest& nest);

  // A member's value is ahead as soon as its key is read; a value is dropped
  // by reading no further into it.
  Step enter_value() const { return {}; }
  Step ignore_value() const { return {}; }

  // Ends an array, object or byte list after its content was read with the
  // outcome `content`: an error of the content comes first; elements left
  // unread are the invalid-length error.
  Step close(const Nest& nest, Step content) const;

  static Error shape_error(std::string message) { return shell::make_error(std::move(message)); }

 private:
  const shell::Json* ahead_;
};

}  // namespace wisp
