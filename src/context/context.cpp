/*
 * Builds the application context the shell runs with, from constants compiled into the program.
 * The context holds the shell configuration, the embedded asset store, the package details, the
 * access authority, the plugin API scripts and the window icon. One product-name constant feeds
 * the configuration's product name, the package name and its fixed name, so all three always
 * agree.
 */
#include "context/context.hpp"

#include "context/assets.hpp"
#include "context/capability.hpp"
#include "shell/fatal.hpp"
#include "shell/plugin_scripts.hpp"

namespace wisp::context {
namespace {

constexpr std::string_view kProductName = "Tandrel";
constexpr std::string_view kVersion = "1.0.3";
constexpr std::string_view kIdentifier = "com.wisp.7b43dc";
constexpr std::string_view kAuthors = "Mira Castellan";
constexpr std::string_view kDescription = "Desktop client of the Tandrel inventory and sales service";

}  // namespace

shell::ShellConfig build_shell_config() {
  shell::ShellConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  // Turns on the shell's global script API for the pages it serves.
  config.app.with_global_api = true;
  config.build.frontend_dist = std::filesystem::path("../dist");
  config.bundle.active = true;
  config.bundle.icon = {"kx_nsis/kxlogo.ico"};
  config.bundle.license_file = std::filesystem::path("kx_nsis/license.txt");
  return config;
}

shell::PackageDetails build_package_details() {
  shell::PackageDetails details;
  details.name = std::string(kProductName);
  auto version = shell::SemVer::parse(kVersion);
  // A version text that does not parse as a semantic version stops the calling thread instead of
  // leaving the version unset.
  if (!version) shell::fatal_unwrap_err(version.error().message);
  details.version = version.value();
  details.authors = kAuthors;
  details.description = kDescription;
  details.fixed_name = kProductName;
  return details;
}

shell::AppContext build_app_context() {
  shell::AppContext ctx;
  ctx.shell_config = build_shell_config();
  ctx.asset_store = make_asset_store();
  ctx.package_details = build_package_details();
  ctx.access_authority = build_access_authority();
  ctx.plugin_api_scripts = shell::plugin_api_scripts();
  ctx.window_icon = window_icon();
  return ctx;
}

// Builds a fresh context on every call; nothing is cached between calls.
shell::AppContext context_thread_main() { return build_app_context(); }

}  // namespace wisp::context
