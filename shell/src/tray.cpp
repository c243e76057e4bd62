// Tray icons: a StatusNotifierItem with a context menu, exported on the
// session bus. The icon image is written as a PNG into a private folder of
// the runtime folder, from where the notification area loads it by name.
// Without a session bus or a tray host the icon simply shows nowhere.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "gobject_ptr.hpp"
#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace shell {
namespace {

struct ItemAction {
  App* app;
  MenuEventHandler handler;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  if (action->handler) action->handler(*action->app, MenuEvent{action->id});
}

class IndicatorTray : public TrayIcon {
 public:
  IndicatorTray(std::string id, GRef<AppIndicator> indicator, GRef<GtkWidget> menu,
                std::filesystem::path icon_file)
      : id_(std::move(id)),
        indicator_(std::move(indicator)),
        menu_(std::move(menu)),
        icon_file_(std::move(icon_file)) {}

  ~IndicatorTray() override {
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
    indicator_ = {};
    gtk_widget_destroy(menu_.get());
    if (!icon_file_.empty()) {
      std::error_code ec;
      std::filesystem::remove(icon_file_, ec);
    }
  }

  const std::string& id() const override { return id_; }

 private:
  std::string id_;
  GRef<AppIndicator> indicator_;
  GRef<GtkWidget> menu_;
  std::filesystem::path icon_file_;
};

// Writes `image` as "<name>.png" into a private folder; the folder, or an error.
Result<std::filesystem::path> write_icon(const App& app, const IconImage& image,
                                         const std::string& name) {
  const auto* pixels = image.owned ? image.owned->data() : image.rgba.data();
  std::size_t size = image.owned ? image.owned->size() : image.rgba.size();
  if (image.width == 0 || image.height == 0 ||
      size != static_cast<std::size_t>(image.width) * image.height * 4) {
    return make_error("tray icon image is not " + std::to_string(image.width) + " x " +
                      std::to_string(image.height) + " RGBA pixels");
  }
  auto runtime = app.path().runtime_dir();
  if (!runtime) return runtime.error();
  std::string folder_name = "tray-icons-";
  for (char c : app.path().identifier()) folder_name.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_');
  std::filesystem::path folder = *runtime / folder_name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error("cannot create `" + folder.string() + "`: " + ec.message());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  auto pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width) * 4, nullptr, nullptr));
  std::filesystem::path file = folder / (name + ".png");
  GError* error = nullptr;
  if (!pixbuf || !gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
    std::string message = "cannot write `" + file.string() + "`" +
                          (error ? std::string(": ") + error->message : std::string());
    if (error) g_error_free(error);
    return make_error(std::move(message));
  }
  return folder;
}

}  // namespace

Result<MenuItem> menu_item_new_with_id(App&, std::string id, std::string text, bool enabled) {
  if (id.empty()) return make_error("a menu item needs an id");
  return MenuItem{std::move(id), std::move(text), enabled};
}

Result<Menu> menu_new_with_items(App&, std::vector<MenuItem> items) {
  return Menu{std::move(items)};
}

TrayIconBuilder::TrayIconBuilder() {
  static std::atomic<unsigned> next{1};
  id_ = std::to_string(next++);
}

TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
  menu_ = std::move(menu);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::icon(IconImage image) {
  icon_ = std::move(image);
  return *this;
}

Result<std::string> TrayIconBuilder::build(App& app) {
  std::string icon_name = "application-x-executable";
  std::filesystem::path icon_file;
  std::string theme_path;
  if (icon_) {
    // A name of its own per icon and process, so that a changed image is never
    // served from the notification area's cache.
    std::string name = "tray-" + std::to_string(getpid()) + "-" + id_;
    auto folder = write_icon(app, *icon_, name);
    if (!folder) return folder.error();
    icon_name = name;
    theme_path = folder->string();
    icon_file = *folder / (name + ".png");
  }

  auto menu = GRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  for (const MenuItem& item : menu_.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(on_activate), new ItemAction{&app, handler_, item.id},
        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), entry);
  }
  gtk_widget_show_all(menu.get());

  std::string indicator_id = app.path().identifier() + "-tray-" + id_;
  auto indicator = GRef<AppIndicator>::adopt(
      app_indicator_new(indicator_id.c_str(), icon_name.c_str(),
                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
  if (!indicator) return make_error("cannot create the tray icon");
  if (!theme_path.empty()) app_indicator_set_icon_theme_path(indicator.get(), theme_path.c_str());
  app_indicator_set_icon_full(indicator.get(), icon_name.c_str(), "");
  app_indicator_set_menu(indicator.get(), GTK_MENU(menu.get()));
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);

  app.add_tray(id_, std::make_unique<IndicatorTray>(id_, std::move(indicator), std::move(menu),
                                                    std::move(icon_file)));
  return id_;
}

}  // namespace shell
