// The permission manifests and the compiled capability the application
// context carries, and what the resulting authority admits.

#include "context/manifests.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "context/capability.hpp"
#include "embedded.hpp"
#include "shell/acl.hpp"

namespace {

using shell::Json;
using shell::ManifestMap;
using shell::PluginManifest;

const ManifestMap& manifests() {
  // A function-local static builds the map once, and every test in this file then shares it.
  static const ManifestMap map = wisp::context::build_manifests();
  return map;
}

// Collects the keys in the map's iteration order, so comparing the result with a vector checks the
// order as well as the contents.
std::vector<std::string> keys_of(const auto& map) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

// Takes one command from each permission whose allow list is non-empty. Deny-only permissions add
// nothing.
std::vector<std::string> allow_commands(const PluginManifest& m) {
  std::vector<std::string> out;
  for (const auto& [id, p] : m.permissions)
    if (!p.commands.allow.empty()) out.push_back(p.commands.allow.front());
  return out;
}

TEST(Manifests, MapOrderAndCounts) {
  struct Row {
    const char* key;
    std::size_t permissions;
    int default_members;  // -1: no default set
  };
  // There are fifteen manifests, whose permission counts add up to the 334 checked below. oauth
  // has no default set at all, marked -1. global-shortcut has a default set with zero members.
  const Row rows[] = {
      {"core", 0, 9},          {"core:app", 14, 3},       {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},      {"core:resources", 2, 1}, {"core:tray", 22, 11},
      {"core:webview", 34, 4}, {"core:window", 146, 25},  {"global-shortcut", 10, 0}, {"http", 8, 4},
      {"oauth", 4, -1},        {"shell", 10, 1},          {"window-state", 6, 3},
  };
  std::vector<std::string> expected_keys;
  std::size_t total = 0;
  for (const auto& row : rows) expected_keys.push_back(row.key);
  // The ASSERT stops the test here if the keys differ, before the loop below calls at() with each
  // expected key.
  ASSERT_EQ(keys_of(manifests()), expected_keys);

  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const PluginManifest& m = manifests().at(row.key);
    EXPECT_EQ(m.permissions.size(), row.permissions);
    total += m.permissions.size();
    EXPECT_TRUE(m.permission_sets.empty());
    if (row.default_members < 0) {
      EXPECT_FALSE(m.default_permission.has_value());
    } else {
      ASSERT_TRUE(m.default_permission.has_value());
      EXPECT_EQ(m.default_permission->identifier, "default");
      EXPECT_EQ(m.default_permission->permissions.size(), static_cast<std::size_t>(row.default_members));
    }
    // Only http and shell carry a global scope schema.
    const bool has_schema = std::string_view(row.key) == "http" || std::string_view(row.key) == "shell";
    EXPECT_EQ(m.global_scope_schema.has_value(), has_schema);
  }
  EXPECT_EQ(total, 334u);
  // The application's own manifest key is absent, and the authority built from these manifests
  // does not check the application's own commands.
  EXPECT_EQ(manifests().count(std::string(shell::kAppManifestKey)), 0u);
  EXPECT_FALSE(wisp::context::build_access_authority().checks_app_commands());
}

// Every record follows from its one command; checked independently of how it was made.
TEST(Manifests, EveryPermissionFollowsFromItsCommand) {
  for (const auto& [key, m] : manifests()) {
    SCOPED_TRACE(key);
    const std::vector<std::string> commands = allow_commands(m);
    // Every command has exactly one allow and one deny record, so the record count is twice the
    // number of allow commands.
    ASSERT_EQ(commands.size() * 2, m.permissions.size());
    EXPECT_TRUE(std::is_sorted(commands.begin(), commands.end()));

    // Iteration follows map order, which puts every "allow-" id before every "deny-" id. The first
    // n records must therefore be allows, and index % n gives the matching command for the deny
    // half. For core:resources, n is 1: index 0 gives allow-close, and index 1 gives 1 % 1 = 0,
    // which is close again, so deny-close.
    std::size_t index = 0;
    for (const auto& [id, p] : m.permissions) {
      const bool allow = index < commands.size();
      const std::string& command = commands[index % commands.size()];
      std::string hyphenated = command;
      // Identifiers use hyphens, while descriptions and command lists keep the underscores.
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      EXPECT_EQ(id, p.identifier);
      EXPECT_EQ(p.identifier, (allow ? "allow-" : "deny-") + hyphenated);
      EXPECT_EQ(p.description, (allow ? "Enables the " : "Denies the ") + command +
                                   " command without any pre-configured scope.");
      EXPECT_EQ(p.commands.allow, allow ? std::vector<std::string>{command} : std::vector<std::string>{});
      EXPECT_EQ(p.commands.deny, allow ? std::vector<std::string>{} : std::vector<std::string>{command});
      // No record carries a version, a scope or a platform list.
      EXPECT_FALSE(p.version || p.scope.allow || p.scope.deny || p.platforms) << id;
      ++index;
    }
  }
}

TEST(Manifests, RuleEdgeCases) {
  const auto& menu = manifests().at("core:menu").permissions;
  // The longest command name gets the same generated identifier and description as any other.
  const auto& nsapp = menu.at("allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(*nsapp.description,
            "Enables the set_as_windows_menu_for_nsapp command without any pre-configured scope.");
  EXPECT_EQ(nsapp.commands.allow, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(*menu.at("deny-set-as-windows-menu-for-nsapp").description,
            "Denies the set_as_windows_menu_for_nsapp command without any pre-configured scope.");

  const auto& app = manifests().at("core:app").permissions;
  EXPECT_EQ(*app.at("allow-app-hide").description, "Enables the app_hide command without any pre-configured scope.");
  EXPECT_EQ(*app.at("deny-app-hide").description, "Denies the app_hide command without any pre-configured scope.");
  EXPECT_EQ(app.at("allow-shell-version").commands.allow, std::vector<std::string>{"shell_version"});
  EXPECT_EQ(allow_commands(manifests().at("core:app")),
            (std::vector<std::string>{"app_hide", "app_show", "default_window_icon", "name", "set_app_theme",
                                      "shell_version", "version"}));

  const auto& window = manifests().at("core:window");
  // The first and last records, plus the point where the allow half ends and the deny half begins.
  EXPECT_EQ(window.permissions.begin()->first, "allow-available-monitors");
  EXPECT_EQ(window.permissions.rbegin()->first, "deny-unminimize");
  auto after = std::next(window.permissions.find("allow-unminimize"));
  EXPECT_EQ(after->first, "deny-available-monitors");
  EXPECT_EQ(window.permissions.at("deny-set-visible-on-all-workspaces").commands.deny,
            std::vector<std::string>{"set_visible_on_all_workspaces"});

  // Near names keep their order in the map.
  auto position = [](const PluginManifest& m, const std::string& id) {
    // The distance from begin() is a record's position in the map, so a smaller value means it
    // comes earlier.
    return std::distance(m.permissions.begin(), m.permissions.find(id));
  };
  const auto& menu_m = manifests().at("core:menu");
  const auto& tray_m = manifests().at("core:tray");
  // Each pair has a shorter or earlier name beside a nearly identical longer one. The expected
  // order matches a byte-by-byte comparison of the hyphenated ids.
  EXPECT_LT(position(menu_m, "allow-set-as-window-menu"), position(menu_m, "allow-set-as-windows-menu-for-nsapp"));
  EXPECT_LT(position(tray_m, "allow-set-icon"), position(tray_m, "allow-set-icon-as-template"));
  EXPECT_LT(position(window, "allow-is-maximizable"), position(window, "allow-is-maximized"));
  EXPECT_LT(position(window, "allow-set-size"), position(window, "allow-set-size-constraints"));
  EXPECT_LT(position(window, "allow-set-size-constraints"), position(window, "allow-set-skip-taskbar"));
  EXPECT_LT(position(window, "allow-set-title"), position(window, "allow-set-title-bar-style"));

  EXPECT_EQ(keys_of(manifests().at("core:resources").permissions),
            (std::vector<std::string>{"allow-close", "deny-close"}));
  EXPECT_EQ(keys_of(manifests().at("http").permissions),
            (std::vector<std::string>{"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body",
                                      "allow-fetch-send", "deny-fetch", "deny-fetch-cancel",
                                      "deny-fetch-read-body", "deny-fetch-send"}));
  // The same command in several manifests: separate records, found through their manifest.
  for (const char* key : {"core:image", "core:menu", "core:tray"})
    EXPECT_EQ(manifests().at(key).permissions.at("allow-new").commands.allow, std::vector<std::string>{"new"});
  // core:path defines no "new" command.
  EXPECT_EQ(manifests().at("core:path").permissions.count("allow-new"), 0u);
}

TEST(Manifests, DefaultSets) {
  using V = std::vector<std::string>;
  // The lambda dereferences default_permission, so it is used only on keys that have a default
  // set.
  const auto members = [](const char* key) { return manifests().at(key).default_permission->permissions; };
  // Core's members are listed in this fixed order, not sorted.
  EXPECT_EQ(members("core"), (V{"core:path:default", "core:event:default", "core:window:default",
                                "core:webview:default", "core:app:default", "core:image:default",
                                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(members("core:app"), (V{"allow-version", "allow-name", "allow-shell-version"}));
  EXPECT_EQ(members("core:event"), (V{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(members("core:webview"), (V{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                        "allow-internal-toggle-devtools"}));
  EXPECT_EQ(members("core:path"), (V{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                                     "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}));
  const V window = members("core:window");
  EXPECT_EQ(window.front(), "allow-get-all-windows");
  // Spot checks at indices 6 and 23 of window's 25 members.
  EXPECT_EQ(window[6], "allow-is-fullscreen");
  EXPECT_EQ(window[23], "allow-theme");
  EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
  EXPECT_EQ(members("shell"), (V{"allow-open"}));
  EXPECT_EQ(members("window-state"), (V{"allow-filename", "allow-restore-state", "allow-save-window-state"}));
  EXPECT_TRUE(members("global-shortcut").empty());

  // Members name allow permissions of their own manifest; core's name other manifests' sets.
  for (const auto& [key, m] : manifests()) {
    // A manifest without a default set, such as oauth, is skipped.
    if (!m.default_permission) continue;
    for (const auto& member : m.default_permission->permissions) {
      if (key == "core") {
        // Strips the ":default" suffix so that the named manifest can be looked up.
        const std::string target = member.substr(0, member.size() - std::string_view(":default").size());
        EXPECT_TRUE(member.ends_with(":default") && manifests().count(target) && target != "core") << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-") && m.permissions.count(member)) << key << " " << member;
      }
    }
  }

  const std::string& core_text = manifests().at("core").default_permission->description;
  // The 10 newlines are the header line plus nine item lines, one for each core manifest, each
  // ending in a newline.
  EXPECT_EQ(core_text.size(), 250u);
  EXPECT_TRUE(core_text.starts_with("Default core plugins set which includes:\n- 'core:path:default'\n"));
  EXPECT_TRUE(core_text.ends_with("- 'core:menu:default'\n- 'core:tray:default'\n"));
  EXPECT_EQ(std::count(core_text.begin(), core_text.end(), '\n'), 10);

  for (const char* key : {"core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                          "core:tray", "core:webview", "core:window"})
    EXPECT_EQ(manifests().at(key).default_permission->description, "Default permissions for the plugin.") << key;

  const auto description = [](const char* key) { return manifests().at(key).default_permission->description; };
  // Lengths are pinned together with a prefix or suffix, so any change to these texts shows up.
  EXPECT_EQ(description("global-shortcut").size(), 183u);
  EXPECT_EQ(description("http").size(), 302u);
  EXPECT_EQ(description("shell").size(), 256u);
  EXPECT_EQ(description("window-state").size(), 166u);
  EXPECT_TRUE(description("global-shortcut").starts_with("No features are enabled by default, as we believe\nthe"));
  EXPECT_TRUE(description("http").ends_with("#### Granted Permissions\n\nAll fetch operations are enabled.\n\n"));
  EXPECT_TRUE(description("shell").ends_with("`tel:` and `mailto:` links.\n"));
  EXPECT_TRUE(description("window-state").ends_with("All operations are enabled by default.\n\n"));
}

// --- scope schemas -------------------------------------------------------------

std::size_t object_members(const Json& value) {
  // Counts the members of every object in the tree. The recursion goes through arrays and objects
  // alike, arrays add nothing themselves, and scalars count zero.
  std::size_t n = 0;
  if (value.is_object()) n += value.size();
  if (value.is_structured())
    for (const auto& child : value) n += object_members(child);
  return n;
}

std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> out;
  // Returns the names in the object's iteration order, which the tests expect to be key order.
  for (const auto& [name, value] : object.items()) out.push_back(name);
  return out;
}

// Dereferences without a check, so it is only valid for http and shell.
const Json& schema(const char* key) { return *manifests().at(key).global_scope_schema; }

TEST(ScopeSchemas, HttpEntry) {
  using V = std::vector<std::string>;
  const Json& s = schema("http");
  EXPECT_EQ(object_members(s), 12u);
  EXPECT_EQ(member_names(s), (V{"$schema", "anyOf", "description", "title"}));
  EXPECT_EQ(s["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(s["$schema"].get<std::string>().size(), 39u);
  EXPECT_EQ(s["description"], "HTTP scope entry.");
  EXPECT_EQ(s["title"], "HttpScopeEntry");
  ASSERT_EQ(s["anyOf"].size(), 2u);
  EXPECT_EQ(member_names(s["anyOf"][0]), (V{"description", "type"}));
  EXPECT_EQ(s["anyOf"][0]["type"], "string");
  EXPECT_EQ(member_names(s["anyOf"][1]), (V{"properties", "required", "type"}));
  EXPECT_EQ(s["anyOf"][1]["required"], Json::array({"url"}));
  EXPECT_EQ(s["anyOf"][1]["type"], "object");
  // The url property repeats the string branch exactly, description included.
  EXPECT_EQ(s["anyOf"][1]["properties"]["url"], s["anyOf"][0]);

  const std::string text = s["anyOf"][0]["description"];
  EXPECT_EQ(text.size(), 561u);
  std::vector<std::string> paragraphs;
  // Splits on blank lines. For the last paragraph, find returns npos, and substr with npos - from
  // takes the rest of the text before the loop breaks. Seven paragraphs means six separators.
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find("\n\n", from);
    paragraphs.push_back(text.substr(from, at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  ASSERT_EQ(paragraphs.size(), 7u);
  EXPECT_EQ(paragraphs[0],
            "A URL that can be accessed by the webview when using the HTTP APIs. Wildcards can be used following "
            "the URL pattern standard.");
  EXPECT_TRUE(paragraphs[1].starts_with("See [the URL Pattern spec](https://"));
  EXPECT_TRUE(paragraphs[1].ends_with(") for more information."));
  EXPECT_EQ(paragraphs[2], "Examples:");
  EXPECT_EQ(paragraphs[3], "- \"https://*\" : allows all HTTPS origin on port 443");
  EXPECT_EQ(paragraphs[4], "- \"https://*:*\" : allows all HTTPS origin on any port");
  EXPECT_TRUE(paragraphs[5].starts_with("- \"https://*."));
  EXPECT_NE(paragraphs[5].find("\": allows any subdomain of \""), std::string::npos);
  EXPECT_TRUE(paragraphs[5].ends_with("\" path"));
  EXPECT_NE(paragraphs[6].find("/users/*\": allows access to any URLs that begins with \"https://"),
            std::string::npos);
  EXPECT_TRUE(paragraphs[6].ends_with("/users/\""));
  // The description ends with no trailing newline.
  EXPECT_NE(text.back(), '\n');
}

TEST(ScopeSchemas, ShellEntry) {
  using V = std::vector<std::string>;
  const Json& s = schema("shell");
  EXPECT_EQ(object_members(s), 59u);
  EXPECT_EQ(member_names(s), (V{"$schema", "anyOf", "definitions", "description", "title"}));
  EXPECT_EQ(s["$schema"], schema("http")["$schema"]);
  EXPECT_EQ(s["description"], "Shell scope entry.");
  EXPECT_EQ(s["title"], "ShellScopeEntry");
  EXPECT_EQ(member_names(s["definitions"]), (V{"ShellScopeEntryAllowedArg", "ShellScopeEntryAllowedArgs"}));

  const Json& program = s["anyOf"][0];
  const Json& sidecar = s["anyOf"][1];
  EXPECT_EQ(member_names(program), (V{"additionalProperties", "properties", "required", "type"}));
  EXPECT_EQ(program["additionalProperties"], false);
  EXPECT_EQ(member_names(program["properties"]), (V{"args", "cmd", "name"}));
  EXPECT_EQ(program["required"], Json::array({"cmd", "name"}));
  EXPECT_EQ(member_names(sidecar["properties"]), (V{"args", "name", "sidecar"}));
  EXPECT_EQ(sidecar["required"], Json::array({"name", "sidecar"}));
  // The args and name properties are shared unchanged between the program branch and the sidecar
  // branch.
  EXPECT_EQ(sidecar["properties"]["args"], program["properties"]["args"]);
  EXPECT_EQ(sidecar["properties"]["name"], program["properties"]["name"]);
  EXPECT_EQ(sidecar["properties"]["sidecar"]["type"], "boolean");
  EXPECT_EQ(program["properties"]["args"]["allOf"][0]["$ref"], "#/definitions/ShellScopeEntryAllowedArgs");

  const Json& arg = s["definitions"]["ShellScopeEntryAllowedArg"];
  const Json& args = s["definitions"]["ShellScopeEntryAllowedArgs"];
  EXPECT_EQ(member_names(arg["anyOf"][1]), (V{"additionalProperties", "description", "properties", "required", "type"}));
  EXPECT_EQ(arg["anyOf"][1]["properties"]["raw"]["default"], false);
  EXPECT_EQ(arg["anyOf"][1]["required"], Json::array({"validator"}));
  EXPECT_EQ(args["anyOf"][1]["items"]["$ref"], "#/definitions/ShellScopeEntryAllowedArg");
  EXPECT_EQ(args["anyOf"][1]["type"], "array");

  // Text lengths: each of these texts is fully fixed.
  struct Text {
    Json::json_pointer at;
    std::size_t bytes;
  };
  const Text texts[] = {
      {Json::json_pointer("/anyOf/0/properties/cmd/description"), 380},
      {Json::json_pointer("/anyOf/0/properties/name/description"), 161},
      {Json::json_pointer("/anyOf/0/properties/args/description"), 48},
      {Json::json_pointer("/anyOf/0/properties/args/allOf/0/$ref"), 40},
      {Json::json_pointer("/anyOf/1/properties/sidecar/description"), 37},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArg/description"), 61},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArg/anyOf/0/description"), 88},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArg/anyOf/1/description"), 70},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArg/anyOf/1/properties/raw/description"), 312},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArg/anyOf/1/properties/validator/description"), 409},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArgs/description"), 323},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArgs/anyOf/0/description"), 89},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArgs/anyOf/1/description"), 101},
      {Json::json_pointer("/definitions/ShellScopeEntryAllowedArgs/anyOf/1/items/$ref"), 39},
  };
  // at() throws if a pointer is missing, which fails the test instead of comparing a wrong length.
  for (const auto& t : texts) EXPECT_EQ(s.at(t.at).get<std::string>().size(), t.bytes) << t.at.to_string();

  const std::string validator = s.at(Json::json_pointer(
      "/definitions/ShellScopeEntryAllowedArg/anyOf/1/properties/validator/description"));
  EXPECT_TRUE(validator.starts_with("[regex] validator to require passed values to conform to an expected input.\n\n"));
  EXPECT_NE(validator.find("`https?://\\w+` regex would be registered as `^https?://\\w+$`.\n\n[regex]: <https://"),
            std::string::npos);
  EXPECT_TRUE(validator.ends_with(">"));

  // Written out, every object lists its members in key order.
  const std::string written = s.dump();
  // dump() with no arguments writes compact text with no spaces, so the exact opening bytes can be
  // compared.
  EXPECT_TRUE(written.starts_with("{\"$schema\":\"http://json-schema.org/draft-07/schema#\",\"anyOf\":[{\"additionalProperties\":false,"));
}

// Written out, each schema is byte for byte the text the program has always
// carried: every description, member and order included.
TEST(ScopeSchemas, WrittenTextsAreFixed) {
  struct Row {
    const char* key;
    std::size_t bytes;
    const char* sha256;
  };
  // The byte count and SHA-256 digest of each compact dump. Any change to a description, a member
  // or the order changes the digest.
  const Row rows[] = {
      {"http", 1424, "e840c4d7e8a144d95f3fc9309a1d5b4a018200221b22c557087fd9871892a069"},
      {"shell", 3459, "03e050751f901094993630d6397c2e718673e6010565ae293182b37e677abd76"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const std::string written = schema(row.key).dump();
    EXPECT_EQ(written.size(), row.bytes);
    // The digest comes back as a hex string and is freed by g_autofree. The length is passed
    // explicitly instead of relying on a terminator.
    g_autofree gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, written.data(),
                                                             static_cast<gssize>(written.size()));
    EXPECT_STREQ(digest, row.sha256);
  }
}

// --- compiled capability --------------------------------------------------------

// The start address, from the built-in application configuration text.
std::string start_address() { return Json::parse(wisp::embedded::app_config_text)["windows"][0]["url"]; }

std::string host_of(const std::string& url) {
  // A URL that fails to parse, or one with no host, yields an empty string. The ASSERT below
  // catches that case.
  g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  return uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
}

TEST(Capability, EightKeysFourEntriesEach) {
  // Eight commands are allowed. Nothing is denied and no scopes are set.
  const shell::ResolvedAccess access = wisp::context::build_resolved_access();
  EXPECT_EQ(keys_of(access.allowed_by_command),
            (std::vector<std::string>{"plugin:shell|open", "plugin:webview|internal_toggle_devtools",
                                      "plugin:window|is_fullscreen", "plugin:window|maximize",
                                      "plugin:window|set_fullscreen", "plugin:window|start_dragging",
                                      "plugin:window|theme", "plugin:window|toggle_maximize"}));
  EXPECT_TRUE(access.denied_by_command.empty());
  EXPECT_TRUE(access.scope_table.empty());
  EXPECT_TRUE(access.global_scope_table.empty());

  // The expected second remote pattern is https with the start address's host and port 466.
  const std::string service = "https://" + host_of(start_address()) + ":466";
  ASSERT_NE(service, "https://:466");
  std::set<const shell::UrlPattern*> matchers;
  for (const auto& [key, entries] : access.allowed_by_command) {
    SCOPED_TRACE(key);
    ASSERT_EQ(entries.size(), 4u);
    // Entry 0 is the local origin, and entries 1 to 3 are remote patterns, each with its own
    // compiled matcher.
    EXPECT_TRUE(std::holds_alternative<shell::LocalOrigin>(entries[0].origin_rule));
    std::vector<std::string> patterns;
    for (std::size_t i = 1; i < 4; ++i) {
      const auto* remote = std::get_if<shell::RemoteOrigin>(&entries[i].origin_rule);
      ASSERT_NE(remote, nullptr);
      ASSERT_NE(remote->matcher, nullptr);
      EXPECT_EQ(remote->matcher->text(), remote->url_pattern);
      matchers.insert(remote->matcher.get());
      patterns.push_back(remote->url_pattern);
    }
    EXPECT_EQ(patterns[0], "https://*.*");
    EXPECT_EQ(patterns[1], service);
    // The third pattern is a different host on the same port.
    EXPECT_TRUE(patterns[2].starts_with("https://") && patterns[2].ends_with(":466") && patterns[2] != service);
    for (const auto& e : entries) {
      EXPECT_TRUE(e.window_labels.empty());
      ASSERT_EQ(e.webview_labels.size(), 1u);
      EXPECT_EQ(e.webview_labels[0].text(), "wisp");
      EXPECT_FALSE(e.scope_ref.has_value());
    }
  }
  // 8 commands times 3 remote entries gives 24 pointers. The set keeps all 24 only if no two
  // entries share a matcher.
  EXPECT_EQ(matchers.size(), 24u);  // compiled anew for every entry
}

TEST(Capability, WhatTheAuthorityAdmits) {
  const shell::AccessAuthority authority = wisp::context::build_access_authority();
  const std::string start = start_address();
  // Pins the start URL that the service pattern and the cases below are derived from.
  ASSERT_EQ(start, "https://desk.tandrel.example:466/logindesk?clientCode=103&clientVersion=v1.0.3");
  // Builds a URL under the host of entry 3's pattern, taken from the first command.
  const std::string second = std::get<shell::RemoteOrigin>(
      authority.resolved().allowed_by_command.begin()->second[3].origin_rule).url_pattern + "/home";

  struct Case {
    std::string url;
    bool local;
    std::string label;
    int entry;  // the one admitting entry (0-based), or -1 for refused
  };
  // Entry 1 admits https on the default port only, so explicit 443 passes while 8443 and a dotless
  // localhost fail. Port 466 is admitted only for the two hosts of entries 2 and 3. Plain http is
  // always refused. A local call passes only through entry 0, and only under the expected label.
  // Every admitted case must match exactly one entry.
  const std::vector<Case> cases = {
      {start, false, "wisp", 2},
      {second, false, "wisp", 3},
      {"https://shop.example.com/", false, "wisp", 1},
      {"https://shop.example.com:443/cart?x=1#y", false, "wisp", 1},
      {"https://desk.tandrel.example/", false, "wisp", 1},
      {"https://shop.example.com:8443/", false, "wisp", -1},
      {"https://desk.tandrel.example:467/", false, "wisp", -1},
      {"https://other.tandrel.example:466/", false, "wisp", -1},
      {"http://shop.example.com/", false, "wisp", -1},
      {"http://desk.tandrel.example:466/logindesk", false, "wisp", -1},
      {"https://localhost/", false, "wisp", -1},
      {"https://localhost:466/", false, "wisp", -1},
      {"", true, "wisp", 0},
      {start, false, "other", -1},
      {"", true, "wisp2", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + (c.local ? " (local)" : "") + " as " + c.label);
    const shell::CallOrigin origin{"wisp", c.label, c.local ? "app://localhost/" : c.url, c.local};
    for (const auto& [key, entries] : authority.resolved().allowed_by_command) {
      const auto admitted = authority.resolve(key, origin);
      if (c.entry < 0) {
        EXPECT_FALSE(admitted.has_value()) << key;
        continue;
      }
      ASSERT_TRUE(admitted.has_value()) << key;
      ASSERT_EQ(admitted->size(), 1u) << key;
      EXPECT_EQ(admitted->front(), &entries[c.entry]) << key;
    }
  }

  // Commands outside the eight are refused to every page, local ones too.
  for (const char* key : {"plugin:window|minimize", "plugin:http|fetch", "plugin:oauth|start", "download_file"}) {
    // Commands outside the eight are refused to both a remote caller and a local one.
    EXPECT_FALSE(authority.resolve(key, {"wisp", "wisp", start, false}).has_value()) << key;
    EXPECT_FALSE(authority.resolve(key, {"wisp", "wisp", "app://localhost/", true}).has_value()) << key;
  }
  // The fixed text used when a command is refused.
  EXPECT_EQ(shell::acl_refusal_text("plugin:window|minimize"), "Command plugin:window|minimize not allowed by ACL");
}

}  // namespace
