// The "shell" plugin: opens web, mail and telephone addresses with the
// system's default handler. Running programs is refused: no program may be
// run from a page.

#include "shell/plugins/shell_plugin.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>

#include "embedded.hpp"
#include "gobject_ptr.hpp"
#include "plugin_support.hpp"
#include "shell/call_args.hpp"
#include "shell/runtime.hpp"

namespace shell::shell_plugin {
namespace {

bool openable(const std::string& address) {
  if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  const char* scheme = g_uri_peek_scheme(address.c_str());  // lower-cased
  std::string s = scheme ? scheme : "";
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// Runs on the main thread. The launch context comes from the default display, so the handler
// starts there; with no display it is null and the launch goes ahead without one.
void open_address(const std::string& address, const plugin_support::SharedResolver& resolver) {
  GdkDisplay* display = gdk_display_get_default();
  auto context = GRef<GdkAppLaunchContext>::adopt(display ? gdk_display_get_app_launch_context(display)
                                                         : nullptr);
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(address.c_str(), G_APP_LAUNCH_CONTEXT(context.get()),
                                        &error)) {
    resolver->resolve(nullptr);
    return;
  }
  resolver->reject("failed to open `" + address + "`: " + error->message);
}

class ShellPlugin : public Plugin {
 public:
  std::string name() const override { return kPluginName; }
  // Links meant for a new window open outside, in every page.
  Result<void> setup(App& app) override {
    app.add_page_script(std::string(embedded::opener_js));
    return {};
  }

  // Returns true once the call has been resolved or rejected, and false so that the command is
  // left for another handler.
  bool on_command(App&, std::string_view command, Invoke& call) override {
    if (command == "open") {
      CallArgs args(call);
      auto path = args.required<std::string>("path");
      if (!path) {
        call.resolver.reject(path.error().message);
        return true;
      }
      std::string address = *path;
      // A chosen program is refused before the address is even looked at.
      if (args.value("with")) {
        call.resolver.reject("refusing to open `" + address +
                             "` with a chosen program: only the default handler is allowed");
        return true;
      }
      if (!openable(address)) {
        call.resolver.reject("refusing to open `" + address +
                             "`: only http, https, mailto and tel addresses can be opened");
        return true;
      }
      // Moves the resolver out of `call` into a shared pointer, so the main-thread task can answer
      // after this method returns; `call.resolver` must not be used afterwards.
      auto resolver = plugin_support::take_resolver(call);
      invoke_on_main([address, resolver] { open_address(address, resolver); });
      return true;
    }
    // These commands are rejected here rather than left unhandled, so the page always gets an
    // answer.
    if (command == "execute" || command == "spawn" || command == "stdin_write" ||
        command == "kill") {
      call.resolver.reject(std::string(command) +
                           " is not allowed by the shell scope: no program may be run");
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> plugin_new() { return std::make_unique<ShellPlugin>(); }

}  // namespace shell::shell_plugin
