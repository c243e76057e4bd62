/*
 * Picks a download notice's text in English or Chinese, and turns any message into a call of the
 * page's wispToast, which is queued to a window by its label without waiting for the page.
 */
#include "downloads/toast.hpp"

#include "downloads/language.hpp"
#include "shell/app.hpp"
#include "shell/script_text.hpp"

namespace wisp {
namespace {

constexpr std::string_view kEnglish[] = {
    "Start downloading~",
    "Download successful, saved to download directory~",
    "Download failed, please check your network connection~",
};

constexpr std::string_view kChinese[] = {
    "开始下载中~",
    "下载成功，已保存到下载目录~",
    "下载失败，请检查你的网络连接~",
};

}  // namespace

std::string download_notice_text(DownloadNotice kind) {
  auto index = static_cast<std::size_t>(kind);
  // Any value past Failure falls back to it: a kind cast from 7 gives index 2, the failure text,
  // so neither table is read past its end.
  if (index > 2) index = 2;
  return std::string(chinese_wanted() ? kChinese[index] : kEnglish[index]);
}

std::string toast_script(std::string_view message) {
  return "wispToast(" + shell::script_string(message) + ");";
}

bool toast_in_page(const shell::App& app, std::string_view label, std::string_view message) {
  return app.eval_script(label, toast_script(message)).ok();
}

}  // namespace wisp
