#pragma once
// Download notices and the call that shows a short notice (a toast) inside
// the page of a window.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace wisp {

enum class DownloadNotice : std::uint8_t {
  Start = 0,
  Success = 1,
  Failure = 2,
};

// The notice's text in Chinese when LANG (read on every call) starts with
// "zh", in English otherwise.
std::string download_notice_text(DownloadNotice kind);

// The script that calls the page's `wispToast` with `message` as a string
// literal; any text comes out in the page exactly as given.
std::string toast_script(std::string_view message);

// Queues the toast script to the page of the window labelled `label`, from
// any thread; does not wait for it. False, and nothing is shown, when no such
// window is open or the application is ending.
bool toast_in_page(const shell::App& app, std::string_view label, std::string_view message);

}  // namespace wisp
