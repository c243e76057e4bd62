#pragma once
// A file saved the way a download saves it: written into a new partial file
// and then given its free name.

#include <filesystem>
#include <string>
#include <vector>

#include "downloads/partial_file.hpp"
#include "shell/result.hpp"

namespace test_support {

// Both kinds of partial file: nameless, and under a hidden name.
inline const std::vector<wisp::PartialFile::Kind> kPartialFileKinds = {wisp::PartialFile::Kind::Unnamed,
                                                                        wisp::PartialFile::Kind::Hidden};

// Writes `content` into a new partial file of `kind` in `folder` and
// publishes it as `name`; the path it got.
inline shell::Result<std::string> publish_new_file(const std::filesystem::path& folder, const std::string& name,
                                                   wisp::PartialFile::Kind kind, const std::string& content = "new") {
  auto file = wisp::PartialFile::create(folder, kind);
  if (!file) return file.error();
  if (auto written = file->write(content.data(), content.size()); !written) return written.error();
  return std::move(*file).publish(name);
}

}  // namespace test_support
