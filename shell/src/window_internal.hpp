#pragma once
// What a window holds: the GTK window, its web view, and what the bridge
// needs to know of the page shown.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "call_assembly.hpp"
#include "call_order.hpp"
#include "gobject_ptr.hpp"
#include "navigation.hpp"
#include "shell/window.hpp"

namespace shell {

class App;

struct WindowImpl {
  App* app = nullptr;
  std::string label;
  GtkWindow* window = nullptr;       // owned by GTK's toplevel list until destroyed
  WebKitWebView* webview = nullptr;  // child of `window`
  GRef<WebKitWebContext> context;
  GRef<WebKitUserContentManager> content;
  std::string token;                 // token of the page shown's call sender ("" before the first)
  std::string next_token;            // token in the scripts of the next page load
  std::vector<std::string> other_scripts;  // page scripts after the shell's own bridge scripts
  std::shared_ptr<CallOrder> calls = std::make_shared<CallOrder>();  // calls on their way to the application
  CallAssembly assembly;             // the page's call being put together
  Navigation navigation;             // the page shown and the load under way
  // The last pointer press, for starting a window drag.
  guint press_button = 1;
  gdouble press_x = 0, press_y = 0;
  guint32 press_time = GDK_CURRENT_TIME;
  bool destroyed = false;
};

}  // namespace shell
