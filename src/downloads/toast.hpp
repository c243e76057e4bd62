#pragma once
// Download notices and the call that shows a short notice (a toast) inside
// the page of a window.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {
class Window;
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

// Queues the toast script to the window's page; does not wait for it. When the
// application is ending and the script can no longer be queued, nothing is shown.
void toast_in_page(shell::Window& window, std::string_view message);

}  // namespace wisp
