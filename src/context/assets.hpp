#pragma once
// The embedded front-end files and the default window icon.
//
// The files are stored Brotli-compressed in the program image, each with its
// path; every look-up decompresses anew. The script hashes of the front end
// go into the content-security policy of the pages the shell serves.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.hpp"

namespace wisp::context {

struct StoredAsset {
  std::string_view path;
  std::span<const std::uint8_t> bytes;  // compressed
};

struct PageHashes {
  std::string_view page_path;
  std::span<const shell::CspHashEntry> hashes;
};

// Holds references only: every table lives in static data.
class AssetTable final : public shell::AssetStore {
 public:
  std::span<const StoredAsset> assets;
  std::span<const shell::CspHashEntry> global_hashes;
  std::span<const PageHashes> page_hashes;

  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const override;
  std::vector<shell::CspHashEntry> csp_hashes(std::string_view page_path) const override;
};

// The file's bytes decompressed; nothing for an absent path or a damaged stream.
std::optional<std::vector<std::uint8_t>> asset_table_get(const AssetTable& table,
                                                         std::string_view path);
// (path, stored bytes) pairs in table order; the bytes as stored.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> asset_table_iter(
    const AssetTable& table);
// The global hashes, then the page's own ones.
std::vector<shell::CspHashEntry> asset_table_csp_hashes(const AssetTable& table,
                                                        std::string_view page_path);

// Decompresses one complete Brotli stream; nothing when the bytes are not
// exactly one valid stream (damaged, cut short, or followed by other bytes).
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

// The application's asset store: "/cli.js" and its one script hash.
std::unique_ptr<shell::AssetStore> make_asset_store();

// The product logo, 32 x 32 RGBA, borrowed from static data.
shell::IconImage window_icon();

}  // namespace wisp::context
