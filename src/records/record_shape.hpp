#pragma once
// The shape of a record read from JSON: its name in error texts and its
// fields in declared order, each with the key that names it and how its value
// is read (and, for a record that is also written, how it is written). The
// configuration records and the page commands' parameter records are read by
// such tables (records/record_reader.hpp).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wisp {

// One field: the key that names it, how its value is read into the record
// (`Read` is a function taking the value's source and the record) and, for a
// record that is written too, how its value is written (`Write`; nothing for
// records that are only read).
template <class Read, class Write = std::nullptr_t>
struct FieldShape {
  std::string_view key;
  Read read;
  Write write{};
};

template <class Read, std::size_t N, class Write = std::nullptr_t>
struct RecordShape {
  std::string_view name;  // "struct X"
  std::array<FieldShape<Read, Write>, N> fields;

  // "struct X with N elements": what an array with too few elements lacks.
  std::string length_text() const { return std::string(name) + " with " + std::to_string(N) + " elements"; }

  // Declared position of the field a key names (exact, case-sensitive match);
  // nothing for a key that names no field.
  std::optional<std::size_t> index_of(std::string_view key) const {
    for (std::size_t k = 0; k < N; ++k) {
      if (fields[k].key == key) return k;
    }
    return std::nullopt;
  }
};

}  // namespace wisp
