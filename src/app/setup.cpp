/*
 * Sets up the tray icon with its Hide, Show and Quit menu, and the global shortcut that toggles
 * the main window. register_toggle_shortcut does its steps in a set order: it parses the text,
 * adds the shortcut plugin with a handler that forwards to on_toggle_shortcut, and then registers
 * the parsed shortcut with the plugin's manager. Every event then passes a gate shared under a
 * mutex.
 */
#include "app/setup.hpp"

#include <utility>
#include <vector>

#include "main_window_label.hpp"
#include "shell/fatal.hpp"
#include "shell/plugins/window_state.hpp"

namespace wisp {
namespace {

struct TrayEntry {
  const char* id;
  const char* text;
};

constexpr TrayEntry kTrayMenu[] = {
    {"hide_app", "Hide"},
    {"show_app", "Show"},
    {"quit", "Quit"},
};

// This is a function-local static, so it exists on first use. set_toggle_observer replaces it, and
// each shortcut event calls it when it is set.
std::function<void(bool)>& toggle_observer() {
  static std::function<void(bool)> observer;
  return observer;
}

}  // namespace

shell::Result<void> install_tray(shell::App& app, bool show) {
  if (!show) {
    app.remove_tray_by_id(kTrayIconId);
    return {};
  }

  std::vector<shell::MenuItem> items;
  for (const TrayEntry& entry : kTrayMenu) {
    auto item = shell::menu_item_new_with_id(app, entry.id, entry.text, true);
    if (!item) return item.error();
    items.push_back(std::move(item).value());
  }
  auto menu = shell::menu_new_with_items(app, std::move(items));
  if (!menu) return menu.error();

  // Any old tray is removed only after every item and the menu have been built, so a failure there
  // leaves the existing tray unchanged.
  app.remove_tray_by_id(kTrayIconId);

  const auto& icon = app.context().window_icon;
  // A missing window icon ends the program instead of building a tray without an icon.
  if (!icon) shell::fatal_unwrap_none();
  shell::TrayIconBuilder builder;
  builder.menu(std::move(menu).value()).on_menu_event(&on_tray_menu).icon(*icon);
  auto built = builder.build(app);
  if (!built) return built.error();
  return {};
}

void on_tray_menu(shell::App& app, const shell::MenuEvent& event) {
  if (event.id == "hide_app") {
    if (auto window = app.get_webview_window(kMainWindowLabel)) shell::unwrap(window->minimize());
  } else if (event.id == "show_app") {
    // "Hide" minimizes, so "Show" must also restore a minimized window.
    if (auto window = app.get_webview_window(kMainWindowLabel)) shell::unwrap(window->present());
  } else if (event.id == "quit") {
    // Every window's state is saved before the exit call with code 0, and unwrap takes the save's
    // result.
    shell::unwrap(shell::window_state::save(app, shell::window_state::kAll));
    app.exit_now(0);
  }
}

void register_toggle_shortcut(shell::App& app, std::string text) {
  namespace gs = shell::global_shortcut;
  if (text.empty()) return;

  gs::Shortcut shortcut = shell::unwrap(gs::parse(text));
  auto last_trigger = std::make_shared<LastTrigger>(std::chrono::steady_clock::now());

  ToggleShortcutEnv env{last_trigger, shortcut};
  auto handler = [env = std::move(env)](shell::App& app, const gs::Shortcut& event_shortcut,
                                        const gs::ShortcutEvent& event) {
    on_toggle_shortcut(env, app, event_shortcut, event);
  };
  if (auto added = app.add_plugin(gs::plugin_new(std::move(handler))); !added) {
    shell::fatal_expect("Failed to set global shortcut", added.error().message);
  }

  gs::Manager* manager = gs::manager(app);
  if (!manager) shell::fatal_unwrap_none();
  shell::unwrap(manager->register_shortcut(shortcut));
}

void on_toggle_shortcut(const ToggleShortcutEnv& env, shell::App& app,
                        const shell::global_shortcut::Shortcut& event_shortcut,
                        const shell::global_shortcut::ShortcutEvent& event) {
  // Press and release alike pass through the 300 ms rule.
  std::lock_guard lock(env.last_trigger->mutex);
  // The gate is given two things: whether this event's shortcut equals the registered one, and the
  // event's time. Its single answer is both what the observer reports and whether the window is
  // toggled.
  bool accepted = env.last_trigger->gate.accept(event_shortcut == env.shortcut, event.time);
  if (toggle_observer()) toggle_observer()(accepted);
  if (!accepted) return;

  auto window = app.get_webview_window(kMainWindowLabel);
  if (!window) return;
  // A visible main window is hidden. A hidden one is shown and then focused, so repeated accepted
  // presses alternate between the two states.
  if (shell::unwrap(window->is_visible())) {
    shell::unwrap(window->hide());
  } else {
    shell::unwrap(window->show());
    shell::unwrap(window->set_focus());
  }
}

void set_toggle_observer(std::function<void(bool accepted)> observer) {
  toggle_observer() = std::move(observer);
}

}  // namespace wisp
