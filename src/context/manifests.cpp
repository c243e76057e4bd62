// The permission manifests of the shell's core modules and of the plugins the
// application registers. Every permission follows from its command by one
// rule; the manifests are written down as tables of command names, the
// plugins' scope schemas as JSON texts built into the program.

#include "context/manifests.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "embedded.hpp"

namespace wisp::context {
namespace {

using shell::Json;
using shell::ManifestMap;
using shell::PermissionSetRecord;
using shell::PluginManifest;
using Names = std::initializer_list<std::string_view>;

// The shared description for the default sets of the core modules; the core set itself and the
// plugins write their own.
constexpr std::string_view kPluginDefaultText = "Default permissions for the plugin.";

// Turns a command name into its permission form, so "set_as_app_menu" becomes "set-as-app-menu".
// Only underscores change.
std::string hyphenated(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Builds a set with the fixed identifier "default" that names its members exactly as given. They
// are not checked against the manifest's own permissions. An empty member list gives a set that
// names nothing, as for the global-shortcut plugin.
PermissionSetRecord default_set(std::string_view description, Names members) {
  PermissionSetRecord set;
  set.identifier = "default";
  set.description = std::string(description);
  set.permissions.reserve(members.size());
  for (auto member : members) set.permissions.emplace_back(member);
  return set;
}

// A manifest whose permissions are the allow and deny permissions of `commands`.
PluginManifest manifest(std::optional<PermissionSetRecord> defaults, Names commands,
                        std::optional<Json> schema = std::nullopt) {
  PluginManifest out;
  // With no default set, as for "oauth", the manifest has no default permission at all.
  out.default_permission = std::move(defaults);
  for (auto command : commands) {
    // Each command gives two records, keyed by their identifiers, so a manifest of n distinct
    // commands holds 2n permissions. For example, "fetch_send" gives "allow-fetch-send" and
    // "deny-fetch-send".
    auto [allow, deny] = command_permissions(command);
    out.permissions.emplace(allow.identifier, std::move(allow));
    out.permissions.emplace(deny.identifier, std::move(deny));
  }
  // Only the http and shell plugins pass a scope schema; every other manifest leaves it empty.
  out.global_scope_schema = std::move(schema);
  return out;
}

// The `core` set names other manifests' default sets; its description lists them.
PermissionSetRecord core_default_set() {
  // The members name the default sets of the nine core modules built below, in the form
  // module:default. They are references to other manifests, not permissions of the core manifest,
  // which is given no commands.
  const Names members = {"core:path:default",      "core:event:default", "core:window:default",
                         "core:webview:default",   "core:app:default",   "core:image:default",
                         "core:resources:default", "core:menu:default",  "core:tray:default"};
  std::string description = "Default core plugins set which includes:\n";
  // Each member becomes one bullet line after the heading, such as "- 'core:path:default'", and
  // the text ends with a newline.
  for (auto member : members) description += "- '" + std::string(member) + "'\n";
  return default_set(description, members);
}

// A plugin's scope schema, from its built-in JSON text (context/schemas/).
// Objects read from the text list their members in key order, as every Json
// object does, whatever order the text writes them in.
Json scope_schema(std::string_view text) { return Json::parse(text); }

}  // namespace

std::pair<shell::PermissionRecord, shell::PermissionRecord> command_permissions(std::string_view command) {
  const std::string name(command);
  shell::PermissionRecord allow;
  // For "emit_to" the pair is "allow-emit-to" and "deny-emit-to". The identifiers use hyphens,
  // while the descriptions and the command lists keep the underscored name.
  allow.identifier = "allow-" + hyphenated(command);
  allow.description = "Enables the " + name + " command without any pre-configured scope.";
  // Neither record carries a scope: the allow record fills only its allow list, and the deny
  // record fills only its deny list.
  allow.commands.allow = {name};

  shell::PermissionRecord deny;
  deny.identifier = "deny-" + hyphenated(command);
  deny.description = "Denies the " + name + " command without any pre-configured scope.";
  deny.commands.deny = {name};
  return {std::move(allow), std::move(deny)};
}

// Builds a new map on every call and parses both plugin scope schemas again each time. The keys
// are "core", the "core:" modules and the plugin names.
shell::ManifestMap build_manifests() {
  ManifestMap map;

  // Core modules.
  map.emplace("core", manifest(core_default_set(), {}));
  // The app default set only allows reading the version, the name and the shell version. Hiding,
  // showing, theme changes and the default window icon each need an explicit grant.
  map.emplace("core:app",
              manifest(default_set(kPluginDefaultText, {"allow-version", "allow-name", "allow-shell-version"}),
                       {"app_hide", "app_show", "default_window_icon", "name", "set_app_theme",
                        "shell_version", "version"}));
  // The event default set allows all four event commands: listen, unlisten, emit and emit_to.
  map.emplace("core:event",
              manifest(default_set(kPluginDefaultText,
                                   {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}),
                       {"emit", "emit_to", "listen", "unlisten"}));
  // The image default set allows all five image commands.
  map.emplace("core:image",
              manifest(default_set(kPluginDefaultText, {"allow-new", "allow-from-bytes", "allow-from-path",
                                                        "allow-rgba", "allow-size"}),
                       {"from_bytes", "from_path", "new", "rgba", "size"}));
  // The menu default set names the allow permission of all 22 menu commands, so the manifest holds
  // 44 permissions, and every allow among them is in the default set.
  map.emplace(
      "core:menu",
      manifest(default_set(kPluginDefaultText,
                           {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
                            "allow-remove-at", "allow-items", "allow-get", "allow-popup",
                            "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
                            "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
                            "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
                            "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked",
                            "allow-set-icon"}),
               {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                "set_checked", "set_enabled", "set_icon", "set_text", "text"}));
  // The path default set allows all eight path commands.
  map.emplace("core:path",
              manifest(default_set(kPluginDefaultText,
                                   {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                                    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}),
                       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                        "resolve_directory"}));
  // The resources module has a single command, close, and its default set allows it.
  map.emplace("core:resources", manifest(default_set(kPluginDefaultText, {"allow-close"}), {"close"}));
  // The tray default set allows all eleven tray commands.
  map.emplace(
      "core:tray",
      manifest(default_set(kPluginDefaultText,
                           {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
                            "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
                            "allow-set-temp-dir-path", "allow-set-icon-as-template",
                            "allow-set-show-menu-on-left-click"}),
               {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}));
  // The webview default set allows only listing webviews, reading their position and size, and
  // toggling devtools. Creating, closing, showing, hiding, zooming, printing, reparenting and
  // clearing browsing data each need their own grant.
  map.emplace("core:webview",
              manifest(default_set(kPluginDefaultText,
                                   {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                    "allow-internal-toggle-devtools"}),
                       {"clear_all_browsing_data", "create_webview", "create_webview_window",
                        "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
                        "set_webview_background_color", "set_webview_focus", "set_webview_position",
                        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
                        "webview_position", "webview_show", "webview_size"}));
  // The window default set holds queries such as sizes, positions, states, monitors and the theme,
  // plus internal_toggle_maximize. Commands that change a window, such as maximize, set_fullscreen
  // or start_dragging, need their own grant.
  map.emplace(
      "core:window",
      manifest(
          default_set(kPluginDefaultText,
                      {"allow-get-all-windows",    "allow-scale-factor",     "allow-inner-position",
                       "allow-outer-position",     "allow-inner-size",       "allow-outer-size",
                       "allow-is-fullscreen",      "allow-is-minimized",     "allow-is-maximized",
                       "allow-is-focused",         "allow-is-decorated",     "allow-is-resizable",
                       "allow-is-maximizable",     "allow-is-minimizable",   "allow-is-closable",
                       "allow-is-visible",         "allow-is-enabled",       "allow-title",
                       "allow-current-monitor",    "allow-primary-monitor",  "allow-monitor-from-point",
                       "allow-available-monitors", "allow-cursor-position",  "allow-theme",
                       "allow-internal-toggle-maximize"}),
          {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
           "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
           "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
           "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
           "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
           "request_user_attention", "scale_factor", "set_always_on_bottom", "set_always_on_top",
           "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
           "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
           "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
           "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
           "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
           "set_resizable", "set_shadow", "set_size", "set_size_constraints", "set_skip_taskbar",
           "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
           "start_dragging", "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize",
           "unminimize"}));

  // Plugins.
  map.emplace("global-shortcut",
              manifest(default_set("No features are enabled by default, as we believe\n"
                                   "the shortcuts can be inherently dangerous and it is\n"
                                   "application specific if specific shortcuts should be\n"
                                   "registered or unregistered.\n",
                                   {}),
                       {"is_registered", "register", "register_all", "unregister", "unregister_all"}));
  // The http default set enables the four fetch commands. Its description states that origins must
  // still be configured, and its scope schema is parsed from the embedded JSON text.
  map.emplace("http",
              manifest(default_set("This permission set configures what kind of\n"
                                   "fetch operations are available from the http plugin.\n\n"
                                   "This enables all fetch operations but does not\n"
                                   "allow explicitly any origins to be fetched. This needs to\n"
                                   "be manually configured before usage.\n\n"
                                   "#### Granted Permissions\n\n"
                                   "All fetch operations are enabled.\n\n",
                                   {"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body",
                                    "allow-fetch-send"}),
                       {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"},
                       scope_schema(embedded::http_scope_json)));
  // With no default set, neither cancel nor start is granted by default. The manifest holds
  // allow-cancel, deny-cancel, allow-start and deny-start.
  map.emplace("oauth", manifest(std::nullopt, {"cancel", "start"}));
  // The shell default set allows only open; execute, kill, spawn and stdin_write each need an
  // explicit grant. Its scope schema also comes from embedded JSON.
  map.emplace("shell",
              manifest(default_set("This permission set configures which\n"
                                   "shell functionality is exposed by default.\n\n"
                                   "#### Granted Permissions\n\n"
                                   "It allows to use the `open` functionality without any specific\n"
                                   "scope pre-configured. It will allow opening `http(s)://`,\n"
                                   "`tel:` and `mailto:` links.\n",
                                   {"allow-open"}),
                       {"execute", "kill", "open", "spawn", "stdin_write"},
                       scope_schema(embedded::shell_scope_json)));
  // The window-state default set covers all three of its commands: filename, restore_state and
  // save_window_state.
  map.emplace("window-state",
              manifest(default_set("This permission set configures what kind of\n"
                                   "operations are available from the window state plugin.\n\n"
                                   "#### Granted Permissions\n\n"
                                   "All operations are enabled by default.\n\n",
                                   {"allow-filename", "allow-restore-state", "allow-save-window-state"}),
                       {"filename", "restore_state", "save_window_state"}));
  // The map is returned by value, so each caller gets its own copy of every manifest and schema.
  return map;
}

}  // namespace wisp::context
