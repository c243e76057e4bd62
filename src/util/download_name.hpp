#pragma once
// Free file names in the Downloads folder: a taken name gets a counter before
// its extension (report.pdf, report-1.pdf, report-2.pdf, ...), and a name that
// already ends in a dash and a number continues from that number.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace wisp {

// The path that follows `path` when it is taken: one step of the counter.
// `counter` starts at 0 for each search and is carried from step to step.
// A name without an extension continues as "README-1"; a suffix of 4294967295
// is not wrapped: the whole stem gets a fresh "-1". A path without a usable
// file name (empty, "." or "..") is returned unchanged.
std::string next_download_path(std::string_view path, std::uint32_t& counter);

// `wanted` when nothing exists there (links followed; a folder counts as
// taken), else the first free path of the counter sequence. Only looks.
std::string unique_download_path(std::string_view wanted);

struct ReservedFile {
  std::string path;
  int fd = -1;  // open for writing; the caller closes it
};

// Creates the file for a download under the first free name for `name` in
// `dir`, atomically: a name taken by anyone in the meantime (also by another
// download of this process) is skipped for the next one, so no file is ever
// replaced. `name` must be one plain path component. The error text is the
// system's message followed by " (os error N)".
shell::Result<ReservedFile> reserve_download_file(const std::filesystem::path& dir,
                                                   std::string_view name);

// "<system message> (os error <code>)"
std::string os_error_text(int code);

}  // namespace wisp
