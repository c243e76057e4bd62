#pragma once
// The loads of a window's web view: which address a page call is judged by
// (the page's address as its load committed, then its same-document moves),
// and when our failure page replaces a load.

#include <string>

#include "shell/window.hpp"

namespace shell {

struct WindowImpl;

// What the web view's loads have told of the page shown and of the load
// under way. Written by the web view's signals alone (main thread).
class Navigation {
 public:
  // The address of the page shown, as its load committed, then its
  // same-document moves; "" before the first commit. A page call is judged
  // by it.
  const std::string& committed_uri() const { return committed_uri_; }

 private:
  friend void follow_navigation(WindowImpl& window, FailurePage failure_page);
  struct Handlers;  // the web view's signal handlers

  std::string committed_uri_;
  std::string committed_origin_;  // the origin of committed_uri_, fixed at the commit
  // The web address the main frame's load under way stands at: its first
  // request's, then that of each redirect to another web address; "" while
  // no load is under way or before it asks for anything.
  std::string load_uri_;
  bool crash_page_loading_ = false;  // the failure page shown for an ended page process has yet to load
  FailurePage failure_page_;         // shown when a page fails to load, when set
};

// Follows the loads of the window's web view from now on, in
// `window.navigation`: a committed load tells the bridge (page_committed),
// and `failure_page`, when set, replaces a failed web load, a web load sent
// on to another scheme, a failed load of the shell's own scheme and a page
// whose process ended. The handlers take `window` as their data, so they go
// with the window's other handlers of the web view.
void follow_navigation(WindowImpl& window, FailurePage failure_page);

}  // namespace shell
