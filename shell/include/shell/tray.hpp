#pragma once
// Tray icons with a context menu (StatusNotifierItem on the session bus).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell {

class App;

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

struct Menu {
  std::vector<MenuItem> items;
};

struct MenuEvent {
  std::string id;
};

using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

Result<MenuItem> menu_item_new_with_id(App& app, std::string id, std::string text, bool enabled);
Result<Menu> menu_new_with_items(App& app, std::vector<MenuItem> items);

// A tray icon in the application's tray table; removing it from the table
// and dropping it takes it off the notification area.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
};

class TrayIconBuilder {
 public:
  TrayIconBuilder();  // the icon id is a fresh number chosen by the shell
  TrayIconBuilder& menu(Menu menu);
  TrayIconBuilder& on_menu_event(MenuEventHandler handler);
  TrayIconBuilder& icon(IconImage image);
  // Creates the icon and enters it into the application's tray table;
  // returns its id.
  Result<std::string> build(App& app);

 private:
  std::string id_;
  Menu menu_;
  MenuEventHandler handler_;
  std::optional<IconImage> icon_;
};

}  // namespace shell
