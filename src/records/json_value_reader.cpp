/*
 * Walks an already parsed JSON value for the record reader by moving a pointer to the value ahead.
 * `open` starts a Nest over an object, array or byte list, `next_element` and `next_key` advance
 * it and repoint that value, and `close` judges unread elements. A byte list's current byte lives
 * inside the Nest, so the Nest must outlive reading that element.
 */
#include "records/json_value_reader.hpp"

#include <cstdint>
#include <utility>

#include "records/json_text.hpp"

namespace wisp {

namespace {

// A byte list counts its bytes, so three bytes give elements 0 to 2.
std::size_t length(const shell::Json& value) {
  return value.is_binary() ? value.get_binary().size() : value.size();
}

}  // namespace

shell::Result<JsonValueReader::Nest> JsonValueReader::open(std::string_view expected) const {
  const shell::Json& value = *ahead_;
  if (value.is_object()) return Nest{&value, 0, value.cbegin()};
  if (value.is_array() || value.is_binary()) return Nest{&value};
  return shell::make_error(json_text::invalid_type(json_text::unexpected(value), expected));
}

shell::Result<bool> JsonValueReader::next_element(Nest& nest) {
  if (nest.index >= length(*nest.value)) return false;
  const std::size_t i = nest.index++;
  if (nest.value->is_binary()) {
    // Each step overwrites the byte held in the Nest, so the value ahead from the previous step
    // changes with it.
    nest.byte = static_cast<std::uint64_t>(nest.value->get_binary()[i]);
    ahead_ = &nest.byte;
  } else {
    ahead_ = &(*nest.value)[i];
  }
  return true;
}

shell::Result<std::optional<std::string_view>> JsonValueReader::next_key(Nest& nest) {
  if (nest.member == nest.value->cend()) return std::optional<std::string_view>();
  const auto member = nest.member++;
  ahead_ = &member.value();
  return std::optional<std::string_view>(member.key());
}

JsonValueReader::Step JsonValueReader::close(const Nest& nest, Step content) const {
  if (!content) return content;
  const std::size_t size = length(*nest.value);
  // Only arrays are judged here. For example, ['f', [1], 2] read for two fields stops at index 2
  // of 3, which is an error.
  if (nest.is_array() && nest.index < size) {
    return shape_error(json_text::invalid_length(size, "fewer elements in array"));
  }
  return {};
}

}  // namespace wisp
