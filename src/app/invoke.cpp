#include "app/invoke.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <exception>
#include <memory>
#include <utility>

#include "app/json_text.hpp"
#include "app/record_shape.hpp"
#include "downloads/commands.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace wisp {
namespace {

constexpr std::string_view kDownloadFile = "download_file";
constexpr std::string_view kDownloadFileByBinary = "download_file_by_binary";
constexpr std::string_view kParamsKey = "params";

using shell::Json;
using Reason = std::optional<std::string>;

// ---- reading the parameter records ----

Reason read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return json_text::invalid_type(json_text::unexpected(value), "a string");
  out = value.get_ref<const std::string&>();
  return std::nullopt;
}

Reason read_u8(const Json& value, std::uint8_t& out) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > 255) return json_text::invalid_value(json_text::unexpected_unsigned(n), "u8");
    out = static_cast<std::uint8_t>(n);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > 255) return json_text::invalid_value(json_text::unexpected_integer(n), "u8");
    out = static_cast<std::uint8_t>(n);
    return std::nullopt;
  }
  if (value.is_number_float()) {
    return json_text::invalid_type(json_text::unexpected_float(value.get<double>()), "u8");
  }
  return json_text::invalid_type(json_text::unexpected(value), "u8");
}

// The shell hands a list of bytes over as one binary value; any other list
// arrives as an array, whose first element that is no byte gives the reason.
Reason read_bytes(const Json& value, std::vector<std::uint8_t>& out) {
  if (value.is_binary()) {
    out = value.get_binary();
    return std::nullopt;
  }
  if (!value.is_array()) return json_text::invalid_type(json_text::unexpected(value), "a sequence");
  out.resize(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (auto reason = read_u8(value[i], out[i])) return reason;
  }
  return std::nullopt;
}

// How a parameter record's field is read from its JSON value.
template <class Record>
using ReadParam = Reason (*)(const Json&, Record&);

template <class Record>
using ParamsShape = RecordShape<ReadParam<Record>, 2>;

const ParamsShape<DownloadFileParams> kDownloadFileShape{
    "struct DownloadFileParams",
    {{{"url", [](const Json& v, DownloadFileParams& r) { return read_text(v, r.url); }},
      {"filename", [](const Json& v, DownloadFileParams& r) { return read_text(v, r.filename); }}}}};

const ParamsShape<BinaryDownloadParams> kBinaryDownloadShape{
    "struct BinaryDownloadParams",
    {{{"filename", [](const Json& v, BinaryDownloadParams& r) { return read_text(v, r.filename); }},
      {"binary", [](const Json& v, BinaryDownloadParams& r) { return read_bytes(v, r.binary); }}}}};

// A byte list given where a record is expected, as the array it was.
Json as_array(const Json::binary_t& bytes) {
  Json out = Json::array();
  for (std::uint8_t b : bytes) out.push_back(static_cast<std::uint64_t>(b));
  return out;
}

template <class Record, std::size_t N>
shell::Result<Record> read_record(const Json& value, const RecordShape<ReadParam<Record>, N>& shape) {
  if (value.is_binary()) return read_record(as_array(value.get_binary()), shape);
  Record record;
  if (value.is_array()) {
    // Elements in field order; each is examined before the length is judged.
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= value.size()) return shell::make_error(json_text::invalid_length(i, shape.length_text()));
      if (auto reason = shape.fields[i].read(value[i], record)) return shell::make_error(*reason);
    }
    if (value.size() > N) {
      return shell::make_error(json_text::invalid_length(value.size(), "fewer elements in array"));
    }
    return record;
  }
  if (value.is_object()) {
    // Members come in ascending byte order of their keys; other keys are skipped.
    std::array<bool, N> seen{};
    for (const auto& [key, member] : value.items()) {
      const auto i = shape.index_of(key);
      if (!i) continue;
      if (auto reason = shape.fields[*i].read(member, record)) return shell::make_error(*reason);
      seen[*i] = true;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) return shell::make_error(json_text::missing_field(shape.fields[i].key));
    }
    return record;
  }
  return shell::make_error(json_text::invalid_type(json_text::unexpected(value), shape.name));
}

template <class Record>
shell::Result<Record> read_params(const shell::InvokePayload& payload, std::string_view command,
                                  const ParamsShape<Record>& shape) {
  const std::string cmd(command);
  if (std::holds_alternative<shell::RawBytes>(payload)) {
    return shell::make_error("command " + cmd +
                             " expected a value for key params but the IPC call used a bytes payload");
  }
  const Json& json = std::get<Json>(payload);
  if (!json.is_object() || !json.contains(kParamsKey)) {
    return shell::make_error("command " + cmd + " missing required key params");
  }
  return read_record(json.at(std::string(kParamsKey)), shape);
}

// ---- the tasks ----

template <class Record, class Body>
void run_task(shell::Invoke& call, std::string_view command, shell::Result<Record> params,
              Body body) {
  try {
    if (!params) {
      call.resolver.reject(
          Json(shell::invalid_args_text(kParamsKey, command, params.error().message)));
      return;
    }
    if (call.app == nullptr) {
      call.resolver.reject(Json("command " + std::string(command) + " has no application"));
      return;
    }
    shell::Result<void> result = body(*call.app, std::move(params).value());
    if (result) {
      call.resolver.resolve(Json(nullptr));
    } else {
      call.resolver.reject(Json(result.error().message));
    }
  } catch (const std::exception& error) {
    call.resolver.reject(Json("command " + std::string(command) + " failed: " + error.what()));
  }
}

}  // namespace

std::optional<PageCommand> match_command(std::string_view name) {
  if (name == kDownloadFileByBinary) return PageCommand::DownloadFileByBinary;
  if (name == kDownloadFile) return PageCommand::DownloadFile;
  return std::nullopt;
}

bool dispatch_command(shell::Invoke& call) {
  const auto command = match_command(call.message.cmd);
  if (!command) return false;
  // The task runs on a worker, which must not hold the window.
  call.window.reset();
  auto owned = std::make_shared<shell::Invoke>(std::move(call));
  if (*command == PageCommand::DownloadFileByBinary) {
    shell::spawn([owned] { download_file_by_binary_invocation(std::move(*owned)); });
  } else {
    shell::spawn([owned] { download_file_invocation(std::move(*owned)); });
  }
  return true;
}

shell::Result<DownloadFileParams> read_download_file_params(const shell::InvokePayload& payload) {
  return read_params(payload, kDownloadFile, kDownloadFileShape);
}

shell::Result<BinaryDownloadParams> read_binary_download_params(
    const shell::InvokePayload& payload) {
  return read_params(payload, kDownloadFileByBinary, kBinaryDownloadShape);
}

void download_file_invocation(shell::Invoke call) {
  run_task(call, kDownloadFile, read_download_file_params(call.message.payload), download_file);
}

void download_file_by_binary_invocation(shell::Invoke call) {
  run_task(call, kDownloadFileByBinary, read_binary_download_params(call.message.payload),
           download_file_by_binary);
}

}  // namespace wisp
