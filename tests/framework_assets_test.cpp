// The asset table: the request path rule with its fallbacks, brotli decoding,
// content types, and the generated table of the real front end.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

#include "app/description.hpp"
#include "framework/description.hpp"

namespace {

std::vector<std::uint8_t> brotli(std::string_view text) {
  // The buffer is the encoder's worst case plus slack. size goes in as the room and comes back as
  // the compressed length, which the resize then keeps.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table over a plain map; the body of each asset is its own key.
class MapTable final : public fw::AssetTable {
 public:
  explicit MapTable(std::initializer_list<std::string> keys) {
    // Every asset's compressed body is its own key, so a resolved asset's decompressed text names
    // the entry that served it.
    for (const auto& key : keys) storage_[key] = brotli(key);
    // entries_ is filled from storage_ only after every key is in, and in the map's sorted key
    // order.
    for (const auto& [key, bytes] : storage_) entries_.push_back({key, bytes});
  }
  // find is an exact, case-sensitive linear match and gives nullptr when nothing matches.
  const fw::AssetEntry* find(std::string_view key) const override {
    for (const auto& e : entries_) {
      if (e.key == key) return &e;
    }
    return nullptr;
  }
  std::span<const fw::AssetEntry> entries() const override { return entries_; }

 private:
  std::map<std::string, std::vector<std::uint8_t>> storage_;
  std::vector<fw::AssetEntry> entries_;
};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ResolveAsset, FollowsTheKeyRuleAndItsFallbacks) {
  const MapTable table{"/index.html", "/assets/app-1.css", "/about.html", "/docs/index.html", "/é.txt"};
  struct Case {
    const char* name;
    const char* path;
    const char* served;
  };
  // A path that matches no entry falls back to "/index.html". Before that, the key, key + ".html"
  // and key + "/index.html" are tried. Percent-decoding, folding repeated slashes and dropping "."
  // come first. Invalid UTF-8 after decoding and a different case both end at the page.
  const std::vector<Case> cases = {
      {"root serves the page", "/", "/index.html"},
      {"empty path serves the page", "", "/index.html"},
      {"exact key", "/assets/app-1.css", "/assets/app-1.css"},
      {"one trailing slash dropped", "/assets/app-1.css/", "/assets/app-1.css"},
      {"deep link serves the page", "/tasks/42/detail", "/index.html"},
      {"key + .html", "/about", "/about.html"},
      {"key + /index.html", "/docs", "/docs/index.html"},
      {"key + /index.html with slash", "/docs/", "/docs/index.html"},
      {"percent-decoded", "/assets/app%2D1.css", "/assets/app-1.css"},
      {"percent-decoded UTF-8", "/%C3%A9.txt", "/é.txt"},
      {"repeated slashes are one separator", "//assets//app-1.css", "/assets/app-1.css"},
      {"dot components dropped", "/./assets/./app-1.css", "/assets/app-1.css"},
      {"invalid UTF-8 falls back", "/%FF%FE", "/index.html"},
      {"case matters", "/ASSETS/app-1.css", "/index.html"},
      {"parent component is no escape", "/assets/../index.html", "/index.html"},
  };
  for (const auto& c : cases) {
    auto asset = fw::resolve_asset(table, c.path);
    ASSERT_TRUE(asset) << c.name;
    EXPECT_EQ(asset->key, c.served) << c.name;
    // Comparing the text also checks that the body is decompressed when the asset is resolved.
    EXPECT_EQ(text_of(asset->bytes), c.served) << c.name << ": decompressed at the request";
  }
}

TEST(ResolveAsset, FailsWhenNothingMatchesAndThereIsNoPage) {
  const MapTable table{"/app.js"};
  // Without "/index.html" there is no page to fall back to, so the root and unknown paths fail.
  EXPECT_FALSE(fw::resolve_asset(table, "/"));
  EXPECT_FALSE(fw::resolve_asset(table, "/missing"));
  EXPECT_TRUE(fw::resolve_asset(table, "/app.js"));
}

TEST(AssetContentType, ByExtension) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"/index.html", "text/html"},
      {"/assets/index-1.js", "text/javascript"},
      {"/assets/index-1.css", "text/css"},
      {"/pwa-icon.svg", "image/svg+xml"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/sw.js", "text/javascript"},
      {"/icon.PNG", "image/png"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/a.unknownext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(fw::asset_content_type(key), type) << key;
}

// Every entry of the real table must be found by its exact key and nothing else. A suffix, another
// case or a missing leading slash find nothing. get must decompress every entry to a non-empty
// body.
TEST(EmbeddedAssets, EveryEntryIsFoundByItsKeyAndOnlyByIt) {
  const fw::AssetTable& table = vardelle::embedded_assets();
  ASSERT_FALSE(table.entries().empty()) << "the front end's build output is embedded";
  EXPECT_EQ(table.entries().front().key, "/index.html");
  for (const auto& entry : table.entries()) {
    EXPECT_EQ(table.find(entry.key), &entry) << entry.key;
    EXPECT_EQ(table.find(std::string(entry.key) + "x"), nullptr) << entry.key;
    auto bytes = table.get(entry.key);
    ASSERT_TRUE(bytes) << entry.key << " decompresses";
    EXPECT_FALSE(bytes->empty()) << entry.key;
  }
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_EQ(table.find("/INDEX.HTML"), nullptr);
  EXPECT_EQ(table.find("index.html"), nullptr);
  auto page = table.get("/index.html");
  ASSERT_TRUE(page);
  // The page must hold the element the front end mounts into.
  EXPECT_NE(text_of(*page).find("<div id=\"root\">"), std::string::npos);
}

}  // namespace
