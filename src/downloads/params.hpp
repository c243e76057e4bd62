#pragma once
// The parameter records of the page's two download commands and their
// readers: each command takes its record from the member `params` of the
// call's payload.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.hpp"
#include "shell/result.hpp"

namespace wisp {

// The commands' names, as the page calls them.
inline constexpr std::string_view kDownloadFile = "download_file";
inline constexpr std::string_view kDownloadFileByBinary = "download_file_by_binary";

// The name of the argument both records are read from.
inline constexpr std::string_view kParamsKey = "params";

struct DownloadFileParams {
  std::string url;
  std::string filename;
};

struct BinaryDownloadParams {
  std::string filename;
  std::vector<std::uint8_t> binary;
};

// Reading `params` from a page call's payload; the error's text is the
// reason (without the "invalid args" prefix).
shell::Result<DownloadFileParams> read_download_file_params(const shell::InvokePayload& payload);
shell::Result<BinaryDownloadParams> read_binary_download_params(
    const shell::InvokePayload& payload);

}  // namespace wisp
