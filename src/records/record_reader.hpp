#pragma once
// Reading one record by its shape, in object or array form, from a source of
// JSON values: the configuration text as it is read (JsonReader) or a value
// already parsed, such as a page call's argument (JsonValueReader). Both
// sources give the same error texts for the same faults.
//
// A source has an `Error` type and:
//   Nest                      an array or object being read (`is_array()`);
//   open(expected)            the array or object ahead, or the invalid-type
//                             error naming `expected`;
//   next_element(nest)        whether another element is ahead;
//   next_key(nest)            the next member's key, or nothing at the end;
//   enter_value()             moves from a member's key onto its value;
//   ignore_value()            reads and drops the value ahead;
//   close(nest, content)      ends the array or object whose content was read
//                             with the outcome `content`;
//   shape_error(message)      an error about the record's own shape.

#include <array>
#include <cstddef>
#include <utility>

#include "records/json_text.hpp"
#include "records/record_shape.hpp"
#include "shell/result.hpp"

namespace wisp {

// A step of reading from `Source` that yields nothing but may fail.
template <class Source>
using SourceStep = shell::Result<void, typename Source::Error>;

// How a field is read from the value ahead in `Source` into its record.
template <class Source, class Record>
using ReadField = SourceStep<Source> (*)(Source&, Record&);

namespace record_reader {

// The fields of a record in array form, in declared order; each element is
// examined before the next, and what follows the last field is judged by
// the source when it closes the array.
template <class Source, class Record, std::size_t N, class Write>
SourceStep<Source> read_elements(Source& source, typename Source::Nest& nest,
                                 const RecordShape<ReadField<Source, Record>, N, Write>& shape,
                                 Record& record) {
  for (std::size_t k = 0; k < N; ++k) {
    auto more = source.next_element(nest);
    if (!more) return more.error();
    if (!*more) return Source::shape_error(json_text::invalid_length(k, shape.length_text()));
    if (auto read = shape.fields[k].read(source, record); !read) return read;
  }
  return {};
}

// The members of a record in object form, in the source's order; unknown
// keys are skipped whatever their values, a key met twice is an error before
// its value is read, and every field must be there.
template <class Source, class Record, std::size_t N, class Write>
SourceStep<Source> read_members(Source& source, typename Source::Nest& nest,
                                const RecordShape<ReadField<Source, Record>, N, Write>& shape,
                                Record& record) {
  std::array<bool, N> seen{};
  for (;;) {
    auto key = source.next_key(nest);
    if (!key) return key.error();
    if (!*key) break;
    auto k = shape.index_of(**key);
    if (k && seen[*k]) return Source::shape_error(json_text::duplicate_field(shape.fields[*k].key));
    if (auto entered = source.enter_value(); !entered) return entered;
    auto read = k ? shape.fields[*k].read(source, record) : source.ignore_value();
    if (!read) return read;
    if (k) seen[*k] = true;
  }
  for (std::size_t k = 0; k < N; ++k) {
    if (!seen[k]) return Source::shape_error(json_text::missing_field(shape.fields[k].key));
  }
  return {};
}

}  // namespace record_reader

// Reads the record ahead in `source`, in object or array form.
template <class Source, class Record, std::size_t N, class Write>
shell::Result<Record, typename Source::Error> read_record(
    Source& source, const RecordShape<ReadField<Source, Record>, N, Write>& shape) {
  auto nest = source.open(shape.name);
  if (!nest) return nest.error();
  Record record{};
  SourceStep<Source> content = nest->is_array()
                                   ? record_reader::read_elements(source, *nest, shape, record)
                                   : record_reader::read_members(source, *nest, shape, record);
  if (auto closed = source.close(*nest, std::move(content)); !closed) return closed.error();
  return record;
}

}  // namespace wisp
