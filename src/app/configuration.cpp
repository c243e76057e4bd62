#include "app/configuration.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "records/json_reader.hpp"
#include "records/json_text.hpp"
#include "records/record_reader.hpp"
#include "records/record_shape.hpp"

namespace wisp {
namespace {

namespace jt = json_text;

// --- records -------------------------------------------------------------------

// How a configuration record's field is read from the text.
template <class Record, std::size_t N>
using ConfigShape = RecordShape<ReadField<JsonReader, Record>, N>;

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

constexpr ConfigShape<WispConfig, 5> kAppConfigShape{
    "struct WispConfig",
    {{{"windows", read_field<&WispConfig::windows>},
      {"user_agent", read_field<&WispConfig::user_agent>},
      {"system_tray", read_field<&WispConfig::system_tray>},
      {"system_tray_path", read_field<&WispConfig::system_tray_path>},
      {"proxy_url", read_field<&WispConfig::proxy_url>}}}};

constexpr ConfigShape<WindowConfig, 11> kWindowConfigShape{
    "struct WindowConfig",
    {{{"url", read_field<&WindowConfig::url>},
      {"hide_title_bar", read_field<&WindowConfig::hide_title_bar>},
      {"fullscreen", read_field<&WindowConfig::fullscreen>},
      {"width", read_field<&WindowConfig::width>},
      {"height", read_field<&WindowConfig::height>},
      {"resizable", read_field<&WindowConfig::resizable>},
      {"url_type", read_field<&WindowConfig::url_type>},
      {"always_on_top", read_field<&WindowConfig::always_on_top>},
      {"dark_mode", read_field<&WindowConfig::dark_mode>},
      {"disabled_web_shortcuts", read_field<&WindowConfig::disabled_web_shortcuts>},
      {"activation_shortcut", read_field<&WindowConfig::activation_shortcut>}}}};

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

// --- writing ---------------------------------------------------------------------

// A JSON string: the short escapes, \u00XX for other control characters,
// every other character as it is. Texts are read as well-formed UTF-8; a
// byte that is not would come out as U+FFFD.
void write_string(std::string& out, std::string_view text) {
  out += shell::Json(std::string(text)).dump(-1, ' ', false, shell::Json::error_handler_t::replace);
}

void write_f64(std::string& out, double value) {
  out += std::isfinite(value) ? jt::format_f64(value) : "null";
}

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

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
  auto key = [&](std::string_view name) {
    if (out.size() > 1) out += ',';
    write_string(out, name);
    out += ':';
  };
  key("url");
  write_string(out, c.url);
  key("hide_title_bar");
  write_bool(out, c.hide_title_bar);
  key("fullscreen");
  write_bool(out, c.fullscreen);
  key("width");
  write_f64(out, c.width);
  key("height");
  write_f64(out, c.height);
  key("resizable");
  write_bool(out, c.resizable);
  key("url_type");
  write_string(out, c.url_type);
  key("always_on_top");
  write_bool(out, c.always_on_top);
  key("dark_mode");
  write_bool(out, c.dark_mode);
  key("disabled_web_shortcuts");
  write_bool(out, c.disabled_web_shortcuts);
  key("activation_shortcut");
  write_string(out, c.activation_shortcut);
  out += '}';
  return out;
}

}  // namespace wisp
