#pragma once
// A download's file while it is written, and the start-up sweep of what
// downloads of an ended run left.

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/fd.hpp"
#include "shell/paths.hpp"
#include "shell/result.hpp"

namespace wisp {

// A download's file while it is written. It is made in the Downloads
// folder without a name (or, where the file system cannot make a nameless
// file, under a hidden name ".tandrel-partial-<pid>-<random>" with a record
// of it, see `record_partial_files_in`), so no half file ever shows under a
// real name, whatever ends the program. `publish` gives the complete file its
// free name; dropping it unpublished removes it.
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
  PartialFile(std::filesystem::path dir, shell::Fd fd, std::string hidden);
  void keep_record();
  int link_as(const std::string& path);
  void discard();

  std::filesystem::path dir_;
  shell::Fd fd_;
  std::string hidden_;  // the hidden name's path, when the file has one
  shell::Fd record_;    // its record, locked for as long as the hidden name may exist
  std::string record_path_;
};

// The private folder of the records of hidden partial files:
// "<data folder>/<identifier>/partial-downloads".
shell::Result<std::filesystem::path> partial_records_folder(const shell::PathResolver& paths);

// Where hidden partial files are recorded from now on: one file per hidden
// file, holding its path and a line's end, locked by its writer. A record
// proves that this program made the file it names, whatever else is named
// like it. Set once at start, before any download begins; until then
// hidden files go unrecorded, and no sweep ever removes them.
void record_partial_files_in(std::filesystem::path folder);

// Removes the hidden files whose records are not locked (their writers are
// gone), and those records. A file without a record, or whose record is
// locked or cannot be locked (a file system without locks), stays. Only a
// regular file directly in `downloads` (the Downloads folder as the program
// names it now, an absolute path) is removed, and only where its record
// holds exactly that folder's text and a hidden name: a record naming
// anything else removes nothing. Where `downloads` is not a folder (also
// where it is a link), nothing is swept and the records stay. At start,
// before any download of this process begins.
void remove_partial_files(const std::filesystem::path& downloads);

}  // namespace wisp
