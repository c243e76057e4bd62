// The embedded asset store and the window icon.

#include "context/assets.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "tests/support/files.hpp"

namespace {

using wisp::context::asset_table_csp_hashes;
using wisp::context::asset_table_get;
using wisp::context::asset_table_iter;
using wisp::context::AssetTable;

// The bytes of the front-end file in the source tree.
std::vector<std::uint8_t> front_end_file() {
  // The path is joined at compile time from the source-tree directory. The text is copied into
  // bytes so it compares directly with the byte vector that `asset_table_get` yields.
  const std::string text = test_support::read_file(TEST_SOURCE_DIR "/dist/cli.js");
  return {text.begin(), text.end()};
}

// Returns the standard base64 text of the 32-byte SHA-256 digest of `bytes`, the form a CSP
// `'sha256-…'` source carries. `g_autoptr` and `g_autofree` free the checksum and the encoded text
// when the function returns.
std::string sha256_base64(const std::vector<std::uint8_t>& bytes) {
  g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, bytes.data(), bytes.size());
  std::uint8_t digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_autofree gchar* text = g_base64_encode(digest, length);
  return std::string(text);
}

// The store is built once, on first use, and kept for the whole run, so every test shares it and
// the returned reference stays valid. The reference `dynamic_cast` throws `std::bad_cast` if the
// store is not an `AssetTable`.
const AssetTable& store() {
  static const auto owned = wisp::context::make_asset_store();
  return dynamic_cast<const AssetTable&>(*owned);
}

TEST(AssetStore, GetYieldsTheFrontEndFileWhoseHashIsTheGlobalScriptHash) {
  const auto script = asset_table_get(store(), "/cli.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(*script, front_end_file());

  // Exactly one hash is listed, the script's. Its length of 53 is 8 for `'sha256-`, plus 44 base64
  // characters for 32 digest bytes, plus 1 closing quote.
  const auto hashes = asset_table_csp_hashes(store(), "/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, shell::CspHashEntry::Script);
  EXPECT_EQ(hashes[0].text.size(), 53u);
  EXPECT_EQ(hashes[0].text, "'sha256-" + sha256_base64(*script) + "'");
  // The page-hash table is empty: every page gets the global hash alone.
  EXPECT_EQ(asset_table_csp_hashes(store(), "/cli.js").size(), 1u);
  EXPECT_EQ(asset_table_csp_hashes(store(), "").size(), 1u);
}

TEST(AssetStore, GetThroughTheStoreInterfaceMatchesTheTable) {
  // A second store, separate from the shared static one, read through its virtual interface rather
  // than the free functions.
  const auto owned = wisp::context::make_asset_store();
  EXPECT_EQ(owned->get("/cli.js"), asset_table_get(store(), "/cli.js"));
  EXPECT_EQ(owned->csp_hashes("/x").size(), 1u);
  EXPECT_EQ(owned->iter().size(), 1u);
}

TEST(AssetStore, AbsentPathsYieldNothing) {
  // Lookup is exact: a missing leading slash, another letter case, a trailing slash or a prefix
  // each finds nothing. `/index.html` has hashes but no stored bytes.
  for (const char* path : {"/index.html", "cli.js", "/CLI.JS", "/cli.js/", "/", "", "/cli.j"}) {
    EXPECT_FALSE(asset_table_get(store(), path).has_value()) << path;
  }
}

TEST(AssetStore, IterYieldsTheOnePathWithItsCompressedBytes) {
  const auto pairs = asset_table_iter(store());
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "/cli.js");
  const auto stored = pairs[0].second;
  // Stored compressed: smaller than the file, and a stream that decodes to it.
  EXPECT_LT(stored.size(), front_end_file().size());
  // `brotli_decompress` yields an optional, just as `get` does, so the two compare directly.
  EXPECT_EQ(wisp::context::brotli_decompress(stored), asset_table_get(store(), "/cli.js"));
}

TEST(AssetStore, DamagedStreamsYieldNothing) {
  // `at(0)` throws if the table is empty, instead of reading past it.
  const auto stored = asset_table_iter(store()).at(0).second;
  std::vector<std::uint8_t> whole(stored.begin(), stored.end());

  // Each damaged case is derived from the good stream. Even one extra zero byte after it is
  // refused, so the whole input must be exactly one complete stream.
  std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
  std::vector<std::uint8_t> trailing = whole;
  trailing.push_back(0x00);
  std::vector<std::uint8_t> last_byte_lost(whole.begin(), whole.end() - 1);
  const std::string text = "sku,name,quantity\n";
  std::vector<std::uint8_t> not_brotli(text.begin(), text.end());
  std::vector<std::uint8_t> reserved_bits{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"cut in half", cut},
      {"last byte lost", last_byte_lost},
      {"bytes after the stream", trailing},
      {"plain text", not_brotli},
      {"invalid header", reserved_bits},
      {"empty", {}},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(wisp::context::brotli_decompress(bytes).has_value()) << name;
  }
}

TEST(WindowIcon, IsA32By32RgbaSquareWithSoftCorners) {
  const shell::IconImage icon = wisp::context::window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 4096 bytes is 32 × 32 pixels × 4 channels.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.owned, nullptr);  // borrowed from static data
  // Rows are stored top to bottom with 4 bytes per pixel and alpha last. For (16,16) that is
  // (16·32+16)·4+3 = 2115.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(0, 16), 255);  // straight edges reach the border
  // All four corner pixels are fully transparent.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  }
  // A second call points at the same pixel buffer, so the icon is not rebuilt or copied per call.
  EXPECT_EQ(wisp::context::window_icon().rgba.data(), icon.rgba.data());
}

}  // namespace
