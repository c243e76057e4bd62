#pragma once
// A download's file while it is written, and the start-up sweep of what
// downloads of an ended run left.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace wisp {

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
