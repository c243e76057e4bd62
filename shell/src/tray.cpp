// Tray icons: a StatusNotifierItem with a context menu, exported on the
// session bus. The icon image is written as a PNG into a private folder of
// the runtime folder, from where the notification area loads it by its path;
// the file goes when the process ends. Without a session bus or a tray host
// the icon simply shows nowhere.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "file_stem.hpp"
#include "gobject_ptr.hpp"
#include "icon_pixbuf.hpp"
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

// The private folder of this application's tray images in the runtime
// folder; created when missing.
Result<std::filesystem::path> icon_folder(const App& app) {
  auto runtime = app.path().runtime_dir();
  if (!runtime) return runtime.error();
  std::filesystem::path folder = *runtime / ("tray-icons-" + file_stem(app.path().identifier()));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error("cannot create `" + folder.string() + "`: " + ec.message());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  return folder;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in an image name "tray-<pid>-<id>.png", or 0.
pid_t image_owner(std::string_view name) {
  constexpr std::string_view prefix = "tray-", suffix = ".png";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return 0;
  std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || !all_digits(middle.substr(0, dash)) || !all_digits(middle.substr(dash + 1))) {
    return 0;
  }
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(middle.data(), middle.data() + dash, pid);
  return ec == std::errc() ? pid : 0;
}

// Removes the images that processes which are gone left behind (a process
// ended by a signal it could not handle removes nothing). An image whose
// process still runs, or whose process cannot be checked, stays.
void remove_stale_images(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    pid_t pid = image_owner(entry.path().filename().string());
    if (pid <= 0 || pid == getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

// Writes `image` as a PNG file at `file`.
Result<void> write_icon(const IconImage& image, const std::filesystem::path& file) {
  auto pixbuf = icon_pixbuf(image);
  if (!pixbuf) return make_error("tray " + pixbuf.error().message);
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.value().get(), file.c_str(), "png", &error, nullptr)) {
    return make_error("cannot write `" + file.string() + "`" +
                      (error ? std::string(": ") + error->message : std::string()));
  }
  return {};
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
  // The notification area is given an image file by its absolute path.
  std::string icon_name = "application-x-executable";
  std::filesystem::path icon_file;
  if (icon_) {
    auto folder = icon_folder(app);
    if (!folder) return folder.error();
    remove_stale_images(*folder);
    // A name of its own per icon and process, so that a changed image is never
    // served from the notification area's cache; the process id in it tells
    // whether its owner still runs.
    icon_file = *folder / ("tray-" + std::to_string(getpid()) + "-" + id_ + ".png");
    if (auto written = write_icon(*icon_, icon_file); !written) return written.error();
    app.add_runtime_file(icon_file);
    icon_name = icon_file.string();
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
  app_indicator_set_icon_full(indicator.get(), icon_name.c_str(), "");
  app_indicator_set_menu(indicator.get(), GTK_MENU(menu.get()));
  app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_ACTIVE);

  app.add_tray(id_, std::make_unique<IndicatorTray>(id_, std::move(indicator), std::move(menu),
                                                    std::move(icon_file)));
  return id_;
}

}  // namespace shell
