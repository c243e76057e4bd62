/*
 * Parses the shell's JSON configuration text into a ShellConfig and turns parser exceptions and
 * wrong member types into error texts. Reader keeps the first error it meets. Once it holds one,
 * every further lookup returns nothing, so the parse runs to its end and reports that error once.
 * Absent members keep ShellConfig's defaults, and only identifier is required to be present and
 * non-empty.
 */
#include "shell/config.hpp"

namespace shell {
namespace {

// nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
std::string plain_message(const std::exception& e) {
  std::string what = e.what();
  if (!what.empty() && what[0] == '[') {
    // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...". A
    // message with no "] " is returned whole.
    size_t end = what.find("] ");
    if (end != std::string::npos) return what.substr(end + 2);
  }
  return what;
}

struct Reader {
  std::string error;

  const Json* member(const Json& object, const char* key, Json::value_t kind, const char* where) {
    // After the first error nothing more is read, so that error is the one reported.
    if (!error.empty()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    // Asking for number_unsigned also admits a signed integer that is not negative: 3 passes and
    // -1 fails.
    bool ok = it->type() == kind ||
              (kind == Json::value_t::number_unsigned && it->is_number_integer() && *it >= 0);
    if (!ok) {
      // Example: a number under bundle.icon gives "`bundle.icon`: invalid type number".
      error = std::string("`") + where + key + "`: invalid type " + it->type_name();
      return nullptr;
    }
    return &*it;
  }
  std::optional<std::string> text(const Json& o, const char* key, const char* where) {
    const Json* v = member(o, key, Json::value_t::string, where);
    return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
  }
  std::vector<std::string> texts(const Json& o, const char* key, const char* where) {
    std::vector<std::string> out;
    if (const Json* v = member(o, key, Json::value_t::array, where)) {
      for (const Json& item : *v) {
        if (!item.is_string()) {
          // One item that is not a string empties the whole list and sets the error.
          error = std::string("`") + where + key + "`: expected a list of strings";
          return {};
        }
        out.push_back(item.get<std::string>());
      }
    }
    return out;
  }
};

}  // namespace

Result<ShellConfig> json_parse_shell_config(std::string_view text) {
  Json root;
  try {
    root = Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return make_error(plain_message(e));
  }
  // A document such as `[]` gives "invalid type array, expected an object".
  if (!root.is_object()) return make_error(std::string("invalid type ") + root.type_name() + ", expected an object");

  Reader r;
  ShellConfig config;
  config.product_name = r.text(root, "productName", "");
  config.version = r.text(root, "version", "");
  // An absent identifier becomes "" here and is refused after every type check.
  config.identifier = r.text(root, "identifier", "").value_or("");
  if (const Json* app = r.member(root, "app", Json::value_t::object, "")) {
    // The window entries are kept as raw JSON, one value for each window.
    if (const Json* w = r.member(*app, "windows", Json::value_t::array, "app.")) config.app.windows = w->get<std::vector<Json>>();
    if (const Json* g = r.member(*app, "withGlobalApi", Json::value_t::boolean, "app.")) config.app.with_global_api = g->get<bool>();
  }
  if (const Json* build = r.member(root, "build", Json::value_t::object, "")) {
    if (auto dist = r.text(*build, "frontendDist", "build.")) config.build.frontend_dist = std::filesystem::path(*dist);
  }
  if (const Json* bundle = r.member(root, "bundle", Json::value_t::object, "")) {
    BundleSection& b = config.bundle;
    if (const Json* a = r.member(*bundle, "active", Json::value_t::boolean, "bundle.")) b.active = a->get<bool>();
    b.icon = r.texts(*bundle, "icon", "bundle.");
    b.resources = r.texts(*bundle, "resources", "bundle.");
    b.targets = r.texts(*bundle, "targets", "bundle.");
    if (auto l = r.text(*bundle, "licenseFile", "bundle.")) b.license_file = std::filesystem::path(*l);
    b.copyright = r.text(*bundle, "copyright", "bundle.");
    b.publisher = r.text(*bundle, "publisher", "bundle.");
  }
  if (const Json* plugins = r.member(root, "plugins", Json::value_t::object, "")) {
    // Each plugin's section is kept as raw JSON under its name.
    for (auto& [k, v] : plugins->items()) config.plugins.emplace(k, v);
  }
  // A type error is reported in preference to a missing identifier.
  if (!r.error.empty()) return make_error(r.error);
  if (config.identifier.empty()) return make_error("missing field `identifier`");
  return config;
}

}  // namespace shell
