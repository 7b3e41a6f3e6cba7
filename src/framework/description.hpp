// The application description: identity, the window, the page's permission
// list, the default window icon and the embedded asset table. Built once at
// start-up, read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct Identity {
  std::string product_name;
  SemVer version;
  std::string version_text;
  std::string identifier;
  std::string package_name;
  std::string author;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string url;  // asset path of the page, e.g. "index.html"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true;
  bool fullscreen = false, maximized = false, always_on_top = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// One compressed asset of the table.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// The embedded assets: a table generated at build time (tools/embed_assets),
// whose lookup is a binary search over its sorted keys.
class AssetTable {
 public:
  virtual ~AssetTable() = default;
  // The compressed entry for exactly this key, if any.
  virtual const AssetEntry* find(std::string_view key) const = 0;
  virtual std::span<const AssetEntry> entries() const = 0;

  // Decompressed bytes of the asset, or nothing.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
};

// A page request's path resolved through the lookup and its fallbacks:
// the key that was served and its bytes, or nothing.
struct ResolvedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
};
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

// The media type an asset is served with, from its key's extension.
std::string_view asset_content_type(std::string_view key);

struct AppDescription {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::vector<std::string> permissions;  // "plugin:<module>|<command>"
  Icon default_icon;
  const AssetTable* assets = nullptr;
  std::string dev_url;  // development server; never used by a shipped build
};

}  // namespace fw
