#pragma once
// A download's file while it is written, the start-up sweep of what
// downloads of an ended run left, and the orderly end's release of the
// downloads still under way.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/fd.hpp"
#include "shell/paths.hpp"
#include "shell/result.hpp"

namespace wisp {

// The hidden name of a partial file and its record (partial_file.cpp).
struct HiddenPartialName;

// A download's file while it is written. It is made in the Downloads
// folder without a name (or, where the file system cannot make a nameless
// file, under a hidden name ".tandrel-partial-<pid>-<six letters or digits>"
// with a record of it, see `record_partial_files_in`), so no half file ever
// shows under a real name, whatever ends the program. `publish` gives the
// complete file its free name; dropping it unpublished removes it. Once
// `let_go_of_partial_files` has run, no file is made or published.
class PartialFile {
 public:
  enum class Kind { Unnamed, Hidden };

  // A new empty file in `dir` (a link to the folder is followed). Kind::Unnamed
  // falls back to a hidden name where the file system lacks nameless files.
  // The error text is the system's message followed by " (os error N)".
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
  PartialFile(std::filesystem::path dir, shell::Fd fd, std::unique_ptr<HiddenPartialName> hidden);
  int link_as(const std::string& path);
  void discard();
  void drop();

  std::filesystem::path dir_;
  shell::Fd fd_;
  std::unique_ptr<HiddenPartialName> hidden_;  // when the file has a hidden name
};

// The private folder of the records of hidden partial files:
// "<data folder>/<identifier>/partial-downloads".
shell::Result<std::filesystem::path> partial_records_folder(const shell::PathResolver& paths);

// Where hidden partial files are recorded from now on: one file per hidden
// file, named like it less its leading dot, holding the file's path in the
// real Downloads folder (every link resolved when the file is made) and a
// line's end, and locked by its writer. A record proves that this program
// made the file it names, whatever else is named like it. Where `folder` is
// a link (at its own name) nothing is recorded there. Set once at start,
// before any download begins; until then hidden files go unrecorded, and no
// sweep ever removes them.
void record_partial_files_in(std::filesystem::path folder);

// Removes the hidden files whose records are not locked (their writers are
// gone), and those records. Only names of the records' own form are read or
// removed in the records folder, and nothing where that folder is a link
// (at its own name); a file without a record, or whose record is locked or
// cannot be locked (a file system without locks), stays. `downloads` is the
// Downloads folder as the program names it now, an absolute path; a link to
// a folder is followed there. A record removes a file only where it holds
// exactly that folder's resolved path and a hidden name, and only through a
// handle on that folder: a regular file directly in it, never what a link at
// the name leads to. A record naming anything else removes nothing. Where
// `downloads` is no folder, nothing is swept and the records stay. At start,
// before any download of this process begins.
void remove_partial_files(const std::filesystem::path& downloads);

// For the orderly end of the process. Any thread: from now on no partial
// file is made or published (their calls fail), and every file still being
// written is let go: its writer's descriptor writes nowhere from here on,
// and its hidden name and record are removed. A file published before stays
// whole; a nameless one goes with the process.
void let_go_of_partial_files();

}  // namespace wisp
