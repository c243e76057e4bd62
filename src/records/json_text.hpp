#pragma once
// Words of the JSON record readers: how a value that was met is described,
// and the error texts of reading a record. Shared by the configuration reader
// and the page command parameter readers.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace wisp::json_text {

// What was found, in the reader's words: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence" (an
// array, or a byte list kept as a binary value), "map".
std::string unexpected(const shell::Json& value);
std::string unexpected_integer(std::int64_t value);
std::string unexpected_unsigned(std::uint64_t value);
std::string unexpected_float(double value);
std::string unexpected_string(std::string_view value);

// "invalid type: <found>, expected <expected>"
std::string invalid_type(std::string_view found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
std::string invalid_value(std::string_view found, std::string_view expected);
// "invalid length <n>, expected <expected>"
std::string invalid_length(std::size_t n, std::string_view expected);
// "missing field `<name>`"
std::string missing_field(std::string_view name);
// "duplicate field `<name>`"
std::string duplicate_field(std::string_view name);

// Shortest decimal text that reads back to the same double, in the Ryu
// algorithm's layout: "772.0", "0.1", "-2.5", "1e16", "1.5e-7"; NaN and
// infinities are the caller's business.
std::string format_f64(double value);

}  // namespace wisp::json_text
