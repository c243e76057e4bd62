#pragma once
// File names in the Downloads folder: which names are plain file names, and
// free names: a taken name gets a counter before its extension (report.pdf,
// report-1.pdf, report-2.pdf, ...), and a name that already ends in a dash and
// a number continues from that number.

#include <cstdint>
#include <string>
#include <string_view>

namespace wisp {

// Whether `name` is one path component that names a file: not empty, "." or
// "..", and without a "/" or a zero byte.
bool plain_file_name(std::string_view name);

// The path that follows `path` when it is taken: one step of the counter.
// `counter` starts at 0 for each search and is carried from step to step.
// A name without an extension continues as "README-1"; a suffix of 4294967295
// is not wrapped: the whole stem gets a fresh "-1". When the new name would
// be longer than a file name can be (255 bytes), the stem is shortened at a
// UTF-8 character boundary so that it fits. A path whose last component is no
// plain file name (empty, "." or "..", say) is returned unchanged.
std::string next_download_path(std::string_view path, std::uint32_t& counter);

// `wanted` when nothing exists there (links followed; a folder counts as
// taken), else the first free path of the counter sequence. Only looks.
std::string unique_download_path(std::string_view wanted);

}  // namespace wisp
