/*
 * Serves the front-end files that are kept Brotli-compressed in static data. The table holds spans
 * over those bytes. Each get scans the table for an exact path and decompresses a fresh copy. iter
 * hands out the bytes still compressed. csp_hashes joins the global script hashes with those
 * listed for one page. make_asset_store wires the one embedded script and its hash into a table,
 * and window_icon lends the embedded pixels without copying them.
 */
#include "context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "embedded.hpp"

namespace wisp::context {
namespace {

constexpr std::uint32_t kIconSide = 32;

// Views the text's bytes as unsigned bytes without copying, so the span is valid only as long as
// the text's storage is.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  // A null decoder is reported as a failed allocation rather than as a damaged stream.
  if (!decoder) throw std::bad_alloc();

  // The buffer starts at the input size, or at 64 bytes if that is larger, and doubles whenever
  // the decoder runs out of room. A 10-byte stream that inflates to 200 bytes grows 64, 128, 256
  // and is then cut back to 200.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 64));
  std::size_t written = 0;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = out.data() + written;
    std::size_t avail_out = out.size() - written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // written is recomputed from the room left after each pass, and next_out is rebuilt from it,
    // so decoding resumes at the right place after the buffer grows.
    written = out.size() - avail_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(written);
        return out;
      // An empty span also ends here: the decoder asks for more input, and the result is nothing.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // cut short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> asset_table_get(const AssetTable& table,
                                                         std::string_view path) {
  for (const StoredAsset& asset : table.assets) {
    // The first asset with this exact path wins, and a damaged stream for it gives nothing, just
    // like an absent path.
    if (asset.path == path) return brotli_decompress(asset.bytes);
  }
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> asset_table_iter(
    const AssetTable& table) {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> pairs;
  pairs.reserve(table.assets.size());
  for (const StoredAsset& asset : table.assets) pairs.emplace_back(asset.path, asset.bytes);
  return pairs;
}

std::vector<shell::CspHashEntry> asset_table_csp_hashes(const AssetTable& table,
                                                        std::string_view page_path) {
  // The global hashes come first. Only the first page entry matching page_path adds its hashes,
  // and an unknown page gets the global ones alone.
  std::vector<shell::CspHashEntry> hashes(table.global_hashes.begin(), table.global_hashes.end());
  for (const PageHashes& page : table.page_hashes) {
    if (page.page_path == page_path) {
      hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
      break;
    }
  }
  return hashes;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view path) const {
  return asset_table_get(*this, path);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetTable::iter() const {
  return asset_table_iter(*this);
}

std::vector<shell::CspHashEntry> AssetTable::csp_hashes(std::string_view page_path) const {
  return asset_table_csp_hashes(*this, page_path);
}

std::unique_ptr<shell::AssetStore> make_asset_store() {
  // Function-local so that they are made after the embedded bytes exist.
  static const std::array<StoredAsset, 1> assets{{{"/cli.js", as_bytes(embedded::cli_js_br)}}};
  static const std::array<shell::CspHashEntry, 1> global_hashes{
      {{shell::CspHashEntry::Script, embedded::cli_js_hash}}};

  auto table = std::make_unique<AssetTable>();
  // The spans point at the static arrays, so the table stays valid after this function returns;
  // page_hashes is left empty.
  table->assets = assets;
  table->global_hashes = global_hashes;
  return table;
}

shell::IconImage window_icon() {
  shell::IconImage icon;
  icon.rgba = as_bytes(embedded::window_icon_rgba);
  // Both sides are fixed at 32, so the borrowed pixels are read as 32 rows of 32 RGBA values, 4096
  // bytes in all.
  icon.width = kIconSide;
  icon.height = kIconSide;
  return icon;
}

}  // namespace wisp::context
