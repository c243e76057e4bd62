/*
 * Reads the download commands' parameter records out of a page call's payload. read_params
 * requires a JSON payload that holds a `params` member. read_record then walks a two-field shape
 * whose field readers convert each value: read_text for strings and read_bytes for byte lists.
 * Error texts are built by json_text and name what was found and what was expected.
 */
#include "downloads/params.hpp"

#include <variant>

#include "records/json_text.hpp"
#include "records/json_value_reader.hpp"
#include "records/record_reader.hpp"
#include "records/record_shape.hpp"
#include "shell/call_args.hpp"

namespace wisp {
namespace {

using shell::Json;
using Step = JsonValueReader::Step;

Step read_text(const Json& value, std::string& out) {
  if (!value.is_string()) {
    return shell::make_error(json_text::invalid_type(json_text::unexpected(value), "a string"));
  }
  out = value.get_ref<const std::string&>();
  return {};
}

// Unsigned and signed integers are checked separately. For example, 300 fails the 255 limit, -1
// fails as negative, and 1.0 is refused as a float rather than taken as 1.
Step read_u8(const Json& value, std::uint8_t& out) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > 255) return shell::make_error(json_text::invalid_value(json_text::unexpected_unsigned(n), "u8"));
    out = static_cast<std::uint8_t>(n);
    return {};
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > 255) {
      return shell::make_error(json_text::invalid_value(json_text::unexpected_integer(n), "u8"));
    }
    out = static_cast<std::uint8_t>(n);
    return {};
  }
  if (value.is_number_float()) {
    return shell::make_error(
        json_text::invalid_type(json_text::unexpected_float(value.get<double>()), "u8"));
  }
  return shell::make_error(json_text::invalid_type(json_text::unexpected(value), "u8"));
}

// The shell hands a list of bytes over as one binary value; any other list
// arrives as an array, whose first element that is no byte gives the reason.
Step read_bytes(const Json& value, std::vector<std::uint8_t>& out) {
  // A binary value is copied whole, with no per-byte check.
  if (value.is_binary()) {
    out = value.get_binary();
    return {};
  }
  if (!value.is_array()) {
    return shell::make_error(json_text::invalid_type(json_text::unexpected(value), "a sequence"));
  }
  // Sizing first lets each element be read into its own place. If an element is bad, the error
  // returns at once and `out` is left partly filled.
  out.resize(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto read = read_u8(value[i], out[i]); !read) return read;
  }
  return {};
}

template <class Record>
using ParamsShape = RecordShape<ReadField<JsonValueReader, Record>, 2>;

const ParamsShape<DownloadFileParams> kDownloadFileShape{
    "struct DownloadFileParams",
    {{{"url", [](JsonValueReader& r, DownloadFileParams& p) { return read_text(r.value(), p.url); }},
      {"filename",
       [](JsonValueReader& r, DownloadFileParams& p) { return read_text(r.value(), p.filename); }}}}};

const ParamsShape<BinaryDownloadParams> kBinaryDownloadShape{
    "struct BinaryDownloadParams",
    {{{"filename",
       [](JsonValueReader& r, BinaryDownloadParams& p) { return read_text(r.value(), p.filename); }},
      {"binary",
       [](JsonValueReader& r, BinaryDownloadParams& p) { return read_bytes(r.value(), p.binary); }}}}};

template <class Record>
shell::Result<Record> read_params(const shell::InvokePayload& payload, std::string_view command,
                                  const ParamsShape<Record>& shape) {
  // A raw-bytes payload has no `params` member to read, so it is refused with its own text before
  // any JSON is looked at.
  if (std::holds_alternative<shell::RawBytes>(payload)) {
    return shell::make_error(shell::bytes_payload_text(command, kParamsKey));
  }
  const Json& json = std::get<Json>(payload);
  // A payload that is not an object and an object without `params` both get the same missing-key
  // text.
  if (!json.is_object() || !json.contains(kParamsKey)) {
    return shell::make_error(shell::missing_key_text(command, kParamsKey));
  }
  JsonValueReader source(json.at(std::string(kParamsKey)));
  // The shape's fields decide which members of `params` are read and how each is converted.
  return read_record(source, shape);
}

}  // namespace

shell::Result<DownloadFileParams> read_download_file_params(const shell::InvokePayload& payload) {
  return read_params(payload, kDownloadFile, kDownloadFileShape);
}

shell::Result<BinaryDownloadParams> read_binary_download_params(
    const shell::InvokePayload& payload) {
  return read_params(payload, kDownloadFileByBinary, kBinaryDownloadShape);
}

}  // namespace wisp
