/*
 * Carries out the two download commands. prepare shows the Start notice, checks the file name and
 * finds the Downloads folder. The body then gets its bytes, either fetched from a URL or given by
 * the page. finish shows Success or Failure and passes the result on. If the Start notice cannot
 * be shown, the command stops and shows no further notice.
 */
#include "downloads/commands.hpp"

#include <filesystem>
#include <memory>
#include <utility>

#include "downloads/download_name.hpp"
#include "downloads/fetch.hpp"
#include "downloads/partial_file.hpp"
#include "downloads/toast.hpp"
#include "main_window_label.hpp"
#include "shell/app.hpp"

namespace wisp {
namespace {

// False when the main window is not open.
bool notify(shell::App& app, DownloadNotice kind) {
  return toast_in_page(app, kMainWindowLabel, download_notice_text(kind));
}

// The Start notice in the main window, the file name and the Downloads
// folder: what both bodies need before they get their bytes.
struct Prepared {
  std::string name;
  std::filesystem::path dir;
};

shell::Result<Prepared> prepare(shell::App& app, std::string_view filename) {
  // Failing here shows no Failure notice, since no window exists to show one in.
  if (!notify(app, DownloadNotice::Start)) return shell::make_error("the main window is not open");
  auto name = download_file_name(filename);
  if (!name) {
    notify(app, DownloadNotice::Failure);
    return name.error();
  }
  auto dir = app.path().download_dir();
  if (!dir) {
    notify(app, DownloadNotice::Failure);
    return shell::make_error("the Downloads folder cannot be determined: " + dir.error().message);
  }
  return Prepared{std::move(name).value(), std::move(dir).value()};
}

shell::Result<void> finish(shell::App& app, shell::Result<std::string> saved) {
  if (!saved) {
    notify(app, DownloadNotice::Failure);
    return saved.error();
  }
  notify(app, DownloadNotice::Success);
  return {};
}

shell::Result<std::string> write_new_file(const std::filesystem::path& dir, std::string_view name,
                                          const std::vector<std::uint8_t>& bytes) {
  // The bytes go into a PartialFile made in the folder. publish names it only after every byte is
  // written, and an error from create or write returns before publish.
  auto file = PartialFile::create(dir);
  if (!file) return file.error();
  if (auto written = file->write(bytes.data(), bytes.size()); !written) return written.error();
  return std::move(*file).publish(name);
}

}  // namespace

shell::Result<std::string> download_file_name(std::string_view filename) {
  // Anywhere in the name: a zero byte would end the name the system sees.
  if (filename.find('\0') != std::string_view::npos) {
    return shell::make_error("invalid file name: it holds a zero byte");
  }
  // Only the text after the last slash is kept. For example, "a/b/report.pdf" gives "report.pdf",
  // and "dir/" leaves an empty name, which is refused.
  const std::size_t slash = filename.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  if (!plain_file_name(last)) {
    return shell::make_error("invalid file name `" + std::string(filename) + "`: it names no file");
  }
  return std::string(last);
}

shell::Result<void> download_file(shell::App& app, DownloadFileParams params) {
  auto prepared = prepare(app, params.filename);
  if (!prepared) return prepared.error();
  auto url = parse_download_url(params.url);
  // A bad URL still ends with the Failure notice, because prepare has already shown Start.
  if (!url) return finish(app, url.error());
  return finish(app, fetch_to_download_folder(*url, prepared->dir, prepared->name));
}

shell::Result<void> download_file_by_binary(shell::App& app, BinaryDownloadParams params) {
  auto prepared = prepare(app, params.filename);
  if (!prepared) return prepared.error();
  // The page's bytes are already in memory, so no network step comes between prepare and finish.
  return finish(app, write_new_file(prepared->dir, prepared->name, params.binary));
}

}  // namespace wisp
