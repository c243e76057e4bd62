/*
 * Builds the single main window, hidden, from the first window configuration. It makes sure the
 * web view's data folder exists, queues the configuration line and then the page scripts as
 * initialization scripts, and checks the proxy address. Data and cache go to folders named after
 * the product. Every failure ends in a fatal stop rather than a returned error, so a caller either
 * gets a window or never gets control back.
 */
#include "app/window.hpp"

#include <glib.h>

#include <system_error>

#include "app/failure_page.hpp"
#include "embedded.hpp"
#include "main_window_label.hpp"
#include "shell/fatal.hpp"

namespace wisp {
namespace fs = std::filesystem;

std::string config_line(const WindowConfig& config) {
  // For a configuration whose compact JSON is {"a":1}, the result is window.wispConfig = {"a":1},
  // a script statement that stores the configuration on the page's window object.
  std::string line(kConfigLinePrefix);
  line += write_window_config(config);
  return line;
}

std::vector<std::string> page_scripts() {
  return {std::string(embedded::toast_js), std::string(embedded::event_js), std::string(embedded::style_js)};
}

fs::path ensure_data_dir(shell::App& app, std::string product_name) {
  auto base = app.path().data_dir();
  if (!base) shell::fatal_expect("Failed to get data dirname", base.error().message);
  fs::path dir = *base / product_name;
  std::error_code ec;
  // A path that already exists is returned as it is, and nothing is created.
  if (fs::exists(dir, ec)) return dir;
  // A missing $XDG_DATA_HOME is made with its parents, as the XDG base-directory rules ask.
  fs::create_directories(dir, ec);
  if (ec) shell::fatal("Can't create dir " + dir.string());
  return dir;
}

std::shared_ptr<shell::Window> build_main_window(shell::App& app, const WispConfig& config,
                                                 const shell::ShellConfig& shell_config) {
  // The product name is required up front because both the data folder and the cache folder are
  // named after it.
  if (!shell_config.product_name) shell::fatal_unwrap_none();
  fs::path data_dir = ensure_data_dir(app, *shell_config.product_name);

  if (config.windows.empty()) shell::fatal("At least one window configuration is required");
  // Only the first window configuration is used; any further entries are left untouched here.
  const WindowConfig& window = config.windows.front();
  if (window.url_type != "web" && window.url_type != "local") shell::fatal("url type can only be web or local");

  shell::WebviewWindowBuilder builder(app, kMainWindowLabel, shell::WebviewUrl{window.url});
  builder.visible(false)
      .user_agent(config.user_agent.linux)
      .resizable(window.resizable)
      .fullscreen(window.fullscreen)
      .inner_size(window.width, window.height)
      .always_on_top(window.always_on_top);
  // The configuration line is queued before the page scripts so that they can read
  // window.wispConfig when they run.
  builder.initialization_script(config_line(window));
  for (std::string& script : page_scripts()) builder.initialization_script(std::move(script));

  if (!config.proxy_url.empty()) {
    g_autoptr(GError) error = nullptr;
    // The proxy text is only checked as a URI here; the builder is given the original string, not
    // the parsed one.
    g_autoptr(GUri) uri = g_uri_parse(config.proxy_url.c_str(), G_URI_FLAGS_NONE, &error);
    if (!uri) shell::fatal_unwrap_err(error->message);
    builder.proxy_url(config.proxy_url);
  }
  builder.data_directory(data_dir);
  // The cache goes where the desktop keeps caches, in a folder named like the data folder.
  if (auto cache = app.path().cache_dir()) builder.cache_directory(*cache / *shell_config.product_name);
  builder.failure_page(failure_page_html);
  builder.title(app.package_info().name);

  auto built = builder.build();
  if (!built) shell::fatal_expect("Failed to build window", built.error().message);
  return built.value();
}

}  // namespace wisp
