#include "app/configuration.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_reader.hpp"
#include "records/json_text.hpp"
#include "records/record_reader.hpp"
#include "records/record_shape.hpp"

namespace wisp {
namespace {

namespace jt = json_text;

// --- writing ---------------------------------------------------------------------

// A JSON string: the short escapes, \u00XX for other control characters,
// every other character as it is. Texts are read as well-formed UTF-8; a
// byte that is not would come out as U+FFFD.
void write_value(std::string& out, std::string_view text) {
  out += shell::Json(std::string(text)).dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}

void write_value(std::string& out, double value) {
  out += std::isfinite(value) ? jt::format_f64(value) : "null";
}

void write_value(std::string& out, bool value) { out += value ? "true" : "false"; }

// --- records -------------------------------------------------------------------

// How a configuration record's field is read from the text, and for a record
// that is also written (a window's settings), how it is written.
template <class Record, std::size_t N>
using ConfigShape = RecordShape<ReadField<JsonReader, Record>, N>;
template <class Record>
using WriteField = void (*)(std::string&, const Record&);
template <class Record, std::size_t N>
using WrittenConfigShape = RecordShape<ReadField<JsonReader, Record>, N, WriteField<Record>>;

// Reads the value ahead into `out`, by the kind of `out`.
ReadStep read_into(JsonReader& r, std::string& out);
ReadStep read_into(JsonReader& r, bool& out);
ReadStep read_into(JsonReader& r, double& out);
ReadStep read_into(JsonReader& r, std::vector<WindowConfig>& out);
template <class T>
ReadStep read_into(JsonReader& r, PlatformSpecific<T>& out);

template <class Member>
struct MemberOf;
template <class Record, class T>
struct MemberOf<T Record::*> {
  using record = Record;
};

// The field reader of a record's member.
template <auto member>
ReadStep read_field(JsonReader& r, typename MemberOf<decltype(member)>::record& record) {
  return read_into(r, record.*member);
}

// The field writer of a record's member.
template <auto member>
void write_field(std::string& out, const typename MemberOf<decltype(member)>::record& record) {
  write_value(out, record.*member);
}

// The field of a record's member that is read and written, named by `key`.
template <auto member, class Record = typename MemberOf<decltype(member)>::record>
constexpr FieldShape<ReadField<JsonReader, Record>, WriteField<Record>> written_field(std::string_view key) {
  return {key, read_field<member>, write_field<member>};
}

constexpr ConfigShape<WispConfig, 5> kAppConfigShape{
    "struct WispConfig",
    {{{"windows", read_field<&WispConfig::windows>},
      {"user_agent", read_field<&WispConfig::user_agent>},
      {"system_tray", read_field<&WispConfig::system_tray>},
      {"system_tray_path", read_field<&WispConfig::system_tray_path>},
      {"proxy_url", read_field<&WispConfig::proxy_url>}}}};

// Read from the configuration text and written, in this order, as the page's
// configuration line.
constexpr WrittenConfigShape<WindowConfig, 11> kWindowConfigShape{
    "struct WindowConfig",
    {{written_field<&WindowConfig::url>("url"),
      written_field<&WindowConfig::hide_title_bar>("hide_title_bar"),
      written_field<&WindowConfig::fullscreen>("fullscreen"),
      written_field<&WindowConfig::width>("width"),
      written_field<&WindowConfig::height>("height"),
      written_field<&WindowConfig::resizable>("resizable"),
      written_field<&WindowConfig::url_type>("url_type"),
      written_field<&WindowConfig::always_on_top>("always_on_top"),
      written_field<&WindowConfig::dark_mode>("dark_mode"),
      written_field<&WindowConfig::disabled_web_shortcuts>("disabled_web_shortcuts"),
      written_field<&WindowConfig::activation_shortcut>("activation_shortcut")}}};

template <class T>
constexpr ConfigShape<PlatformSpecific<T>, 3> kPlatformValueShape{
    "struct PlatformSpecific",
    {{{"macos", read_field<&PlatformSpecific<T>::macos>},
      {"linux", read_field<&PlatformSpecific<T>::linux>},
      {"windows", read_field<&PlatformSpecific<T>::windows>}}}};

template <class T>
ReadStep store(Read<T> value, T& out) {
  if (!value) return value.error();
  out = std::move(value).value();
  return {};
}

ReadStep read_into(JsonReader& r, std::string& out) { return store(r.read_string(), out); }
ReadStep read_into(JsonReader& r, bool& out) { return store(r.read_bool(), out); }
ReadStep read_into(JsonReader& r, double& out) { return store(r.read_f64(), out); }

template <class T>
ReadStep read_into(JsonReader& r, PlatformSpecific<T>& out) {
  return store(read_record(r, kPlatformValueShape<T>), out);
}

ReadStep read_into(JsonReader& r, std::vector<WindowConfig>& out) {
  auto list = r.open("a sequence", "[");
  if (!list) return list.error();
  ReadStep content = [&]() -> ReadStep {
    for (;;) {
      auto more = r.next_element(*list);
      if (!more) return more.error();
      if (!*more) return {};
      if (auto window = store(read_record(r, kWindowConfigShape), out.emplace_back()); !window) return window;
    }
  }();
  return r.close(*list, std::move(content));
}

}  // namespace

std::string ConfigError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

ReadResult<WispConfig> read_app_config(std::string_view text) {
  JsonReader r(text);
  auto config = read_record(r, kAppConfigShape);
  ReadStep end = config ? r.end_of_text() : ReadStep(config.error());
  if (end) return std::move(config).value();
  ReadFailure f = r.placed(end.error());
  return ConfigError{std::move(f.message), f.line, f.column};
}

std::string write_window_config(const WindowConfig& c) {
  std::string out = "{";
  for (const auto& field : kWindowConfigShape.fields) {
    if (out.size() > 1) out += ',';
    write_value(out, field.key);
    out += ':';
    field.write(out, c);
  }
  out += '}';
  return out;
}

}  // namespace wisp
