// The global-shortcut plugin: system-wide key combinations grabbed on the X
// display. Native registrations report to the plugin's handler, with the time
// the key was pressed; those made by a page report to that page as the window
// event "global-shortcut://event".

#include "shell/plugins/global_shortcut.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin_support.hpp"
#include "server_clock.hpp"
#include "shell/app.hpp"
#include "shell/call_args.hpp"
#include "shell/json.hpp"
#include "shell/runtime.hpp"
#include "shell/window.hpp"

namespace shell::global_shortcut {
namespace {

class GlobalShortcutPlugin;

// One grabbed key combination.
struct Binding {
  // deliver is reached through this back-pointer. The Binding's own address is the keybinder user
  // data, so each Binding sits behind a unique_ptr and stays at one address while it is bound.
  GlobalShortcutPlugin* plugin;
  Shortcut shortcut;
  std::string accelerator;
  std::string text;                 // as the page wrote it; empty for native ones
  std::weak_ptr<Window> page;       // the registering page's window, if any
  bool native = false;
};

// on_key is declared ahead of the class because bind and both unregister paths pass it to
// keybinder. keybinder_unbind is given the same accelerator and callback that keybinder_bind got.
void on_key(const char*, void* data);

class GlobalShortcutPlugin : public Plugin, public Manager {
 public:
  explicit GlobalShortcutPlugin(Handler handler) : handler_(std::move(handler)) {}
  // Every accelerator is unbound before the map's Binding objects are destroyed with the plugin.
  ~GlobalShortcutPlugin() override {
    auto gone = unregister_all();
    (void)gone;
  }

  std::string name() const override { return kPluginName; }

  // setup must run before any bind. Until then x11_ is false and app_ is null.
  Result<void> setup(App& app) override {
    app_ = &app;
    GdkDisplay* display = gdk_display_get_default();
    // With no default display, or a display that is not X11, every bind fails with the X11 error.
    // server_clock_ then stays empty, and deliver stamps events with the current steady time.
    x11_ = display && GDK_IS_X11_DISPLAY(display);
    if (x11_) {
      keybinder_init();
      server_clock_ = ServerClock::read(display);
    }
    return {};
  }

  // Manager (main thread).
  Result<void> register_shortcut(const Shortcut& shortcut) override {
    // Native registrations carry no text and no page, so deliver sends them to handler_ and not to
    // a window.
    return bind(shortcut, {}, {}, true);
  }

  Result<void> unregister_shortcut(const Shortcut& shortcut) override {
    auto it = bindings_.find(shortcut.id);
    if (it == bindings_.end()) return make_error("global shortcut is not registered");
    // The accelerator is unbound before erase, because erase frees the Binding that keybinder
    // still holds as user data.
    keybinder_unbind(it->second->accelerator.c_str(), on_key);
    bindings_.erase(it);
    return {};
  }

  Result<void> unregister_all() override {
    for (auto& [id, b] : bindings_) keybinder_unbind(b->accelerator.c_str(), on_key);
    bindings_.clear();
    return {};
  }

  bool is_registered(const Shortcut& shortcut) const override {
    return bindings_.count(shortcut.id) != 0;
  }

  // `server_ms`: the key event's time on the display's clock.
  void deliver(const Binding& b, std::uint32_t server_ms) {
    auto now = std::chrono::steady_clock::now();
    ShortcutEvent event{b.shortcut.id, ShortcutState::Pressed,
                        server_clock_ ? server_clock_->instant_of(server_ms, now) : now};
    if (b.native) {
      if (handler_ && app_) handler_(*app_, b.shortcut, event);
      return;
    }
    if (auto window = b.page.lock()) {
      Json detail = {{"shortcut", b.text}, {"id", b.shortcut.id}, {"state", "Pressed"}};
      auto queued =
          window->eval(plugin_support::dispatch_event_script("global-shortcut://event", detail));
      (void)queued;
    }
  }

  bool on_command(App&, std::string_view command, Invoke& call) override;

 private:
  // Checks run in order: display, duplicate id, keysym, grab. The id comes from the key code and
  // the modifiers, so "Ctrl+K" and "control+k" collide as duplicates. The Binding is stored only
  // after keybinder_bind succeeds; on failure the unique_ptr frees it.
  Result<void> bind(const Shortcut& shortcut, std::string text, std::weak_ptr<Window> page,
                    bool native) {
    if (!x11_) return make_error("global shortcuts need an X11 display");
    if (bindings_.count(shortcut.id)) return make_error("global shortcut is already registered");
    std::string accelerator = keysym_name(shortcut);
    if (accelerator.empty()) return make_error("global shortcut has no key on this system");
    auto b = std::make_unique<Binding>(
        Binding{this, shortcut, accelerator, std::move(text), std::move(page), native});
    if (!keybinder_bind(accelerator.c_str(), on_key, b.get())) {
      return make_error("failed to register global shortcut `" + accelerator +
                        "`: another program holds it, or the key does not exist");
    }
    bindings_[shortcut.id] = std::move(b);
    return {};
  }

  Handler handler_;
  App* app_ = nullptr;
  bool x11_ = false;
  std::optional<ServerClock> server_clock_;  // read once on an X11 display
  std::map<std::uint32_t, std::unique_ptr<Binding>> bindings_;
};

// keybinder_get_current_event_time gives the server time of the key event being dispatched, which
// deliver turns into a steady-clock instant.
void on_key(const char*, void* data) {
  auto* b = static_cast<Binding*>(data);
  b->plugin->deliver(*b, keybinder_get_current_event_time());
}

// The shortcut texts of a page call: "shortcut" (one text) and "shortcuts"
// (a list), at least one in all; exactly one when `one` is set.
Result<std::vector<std::string>> shortcut_texts(const CallArgs& args, bool one) {
  // Both arguments may be given together. "shortcut" comes first, so shortcut "A" with shortcuts
  // ["B","C"] yields ["A","B","C"].
  auto single = args.optional<std::string>("shortcut");
  if (!single) return single.error();
  auto many = args.optional<std::vector<std::string>>("shortcuts");
  if (!many) return many.error();
  if (!*single && !*many) return args.missing("shortcut");
  std::vector<std::string> texts;
  if (*single) texts.push_back(std::move(**single));
  if (*many) texts.insert(texts.end(), (*many)->begin(), (*many)->end());
  if (one && texts.size() != 1) return args.invalid("shortcut", "one shortcut text");
  // Reached only when "shortcut" is absent and "shortcuts" is an empty list.
  if (texts.empty()) return args.invalid("shortcuts", "a list of at least one text");
  return texts;
}

bool GlobalShortcutPlugin::on_command(App&, std::string_view command, Invoke& call) {
  // command is copied because the view may not outlive on_command, while the lambda runs later on
  // the main thread.
  std::string cmd(command);
  if (command == "unregister_all") {
    auto resolver = plugin_support::take_resolver(call);
    invoke_on_main([this, resolver] {
      auto r = unregister_all();
      (void)r;
      resolver->resolve(nullptr);
    });
    return true;
  }
  if (command != "register" && command != "unregister" && command != "is_registered") return false;
  // is_registered takes exactly one text; register and unregister take any number.
  auto texts = shortcut_texts(CallArgs(call), command == "is_registered");
  if (!texts) {
    call.resolver.reject(texts.error().message);
    return true;
  }
  std::vector<Shortcut> shortcuts;
  // Every text is parsed before any binding changes, so one bad text rejects the call with nothing
  // done.
  for (const auto& text : *texts) {
    auto parsed = parse(text);
    if (!parsed) {
      call.resolver.reject(parsed.error().message);
      return true;
    }
    shortcuts.push_back(*parsed);
  }
  auto resolver = plugin_support::take_resolver(call);
  std::weak_ptr<Window> page = call.window;
  // The texts are copied for the lambda: they become the page event's "shortcut" field and prefix
  // the error messages.
  std::vector<std::string> names = *texts;
  invoke_on_main([this, cmd, shortcuts, names, page, resolver] {
    if (cmd == "is_registered") {
      resolver->resolve(is_registered(shortcuts[0]));
      return;
    }
    // The loop stops at the first failure and does not undo earlier steps. ["Ctrl+A","Ctrl+A"]
    // registers the first, then rejects with "Ctrl+A: global shortcut is already registered".
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
      auto r = cmd == "register" ? bind(shortcuts[i], names[i], page, false)
                                 : unregister_shortcut(shortcuts[i]);
      if (!r) {
        resolver->reject(names[i] + ": " + r.error().message);
        return;
      }
    }
    resolver->resolve(nullptr);
  });
  return true;
}

}  // namespace

std::unique_ptr<Plugin> plugin_new(Handler handler) {
  return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}

Manager* manager(App& app) { return app.plugin_as<GlobalShortcutPlugin>(kPluginName); }

}  // namespace shell::global_shortcut
