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
// is not wrapped: the whole stem gets a fresh "-1". When the new name would
// be longer than a file name can be (255 bytes), the stem is shortened at a
// UTF-8 character boundary so that it fits. A path without a usable file name
// (empty, "." or "..") is returned unchanged.
std::string next_download_path(std::string_view path, std::uint32_t& counter);

// `wanted` when nothing exists there (links followed; a folder counts as
// taken), else the first free path of the counter sequence. Only looks.
std::string unique_download_path(std::string_view wanted);

// A download's file while it is written. It is made in the Downloads
// folder without a name (or, where the file system cannot make a nameless
// file, under a hidden name that `remove_partial_files` clears at the next
// start), so no half file ever shows under a real name, whatever ends the
// program. `publish` gives the complete file its free name; dropping it
// unpublished removes it.
class PartialFile {
 public:
  enum class Kind { Unnamed, Hidden };

  // A new empty file in `dir`. Kind::Unnamed falls back to a hidden name
  // where the file system lacks nameless files. The error text is the
  // system's message followed by " (os error N)".
  static shell::Result<PartialFile> create(const std::filesystem::path& dir,
                                           Kind kind = Kind::Unnamed);

  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&& other) noexcept;
  ~PartialFile();

  shell::Result<void> write(const void* data, std::size_t size);

  // Gives the complete file the first free name for `name` (one plain path
  // component) in its folder and returns that path. Exclusive: a name taken
  // by anyone in the meantime (also by another download of this process) is
  // skipped for the next one, so no file is ever replaced.
  shell::Result<std::string> publish(std::string_view name) &&;

 private:
  PartialFile(std::filesystem::path dir, int fd, std::string hidden);
  int link_as(const std::string& path);
  void discard();

  std::filesystem::path dir_;
  int fd_ = -1;
  std::string hidden_;  // the hidden name's path, when the file has one
};

// Removes the hidden files that downloads of an ended run left in `dir`.
// Only at start, before any download can begin.
void remove_partial_files(const std::filesystem::path& dir);

// "<system message> (os error <code>)"
std::string os_error_text(int code);

}  // namespace wisp
