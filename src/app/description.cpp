/*
 * Builds the app's fixed description by parsing the build's version text into a three-part
 * version, flattening the per-module command tables into the page's permission strings and drawing
 * the default window icon pixel by pixel. It then assembles these with the identity and the single
 * window "main". build_app_context fails only when the version text does not parse; the other
 * parts are pure functions of build-time constants. The description keeps a pointer to the asset
 * table, so the caller's table must outlive it.
 */
#include "app/description.hpp"

#include <charconv>

namespace vardelle {
namespace {

// Comes from the build as a macro; build_app_context rejects it unless it is exactly three
// dot-separated numbers.
constexpr std::string_view version_text = VARDELLE_VERSION_TEXT;

// The commands the page may call, by module; the table below points into these.
constexpr std::string_view kApp[] = {"version",
                                     "name",
                                     "identifier",
                                     "bundle_type",
                                     "register_listener",
                                     "remove_listener",
                                     "supports_multiple_windows",
                                     "framework_version"};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImage[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kPath[] = {"resolve_directory", "resolve", "normalize", "join",
                                      "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::string_view kMenu[] = {"new",
                                      "append",
                                      "prepend",
                                      "insert",
                                      "remove",
                                      "remove_at",
                                      "items",
                                      "get",
                                      "popup",
                                      "create_default",
                                      "set_as_app_menu",
                                      "set_as_window_menu",
                                      "set_as_windows_menu_for_nsapp",
                                      "set_as_help_menu_for_nsapp",
                                      "text",
                                      "set_text",
                                      "is_enabled",
                                      "set_enabled",
                                      "set_accelerator",
                                      "is_checked",
                                      "set_checked",
                                      "set_icon"};
constexpr std::string_view kTray[] = {"new",
                                      "get_by_id",
                                      "remove_by_id",
                                      "set_icon",
                                      "set_menu",
                                      "set_tooltip",
                                      "set_title",
                                      "set_visible",
                                      "set_temp_dir_path",
                                      "set_icon_as_template",
                                      "set_icon_with_as_template",
                                      "set_show_menu_on_left_click"};
constexpr std::string_view kWebview[] = {"get_all_webviews", "webview_position", "webview_size",
                                         "internal_toggle_devtools"};
constexpr std::string_view kWindow[] = {"get_all_windows",
                                        "scale_factor",
                                        "inner_position",
                                        "outer_position",
                                        "inner_size",
                                        "outer_size",
                                        "is_fullscreen",
                                        "is_minimized",
                                        "is_maximized",
                                        "is_focused",
                                        "is_decorated",
                                        "is_resizable",
                                        "is_maximizable",
                                        "is_minimizable",
                                        "is_closable",
                                        "is_visible",
                                        "is_enabled",
                                        "is_always_on_top",
                                        "title",
                                        "current_monitor",
                                        "primary_monitor",
                                        "monitor_from_point",
                                        "available_monitors",
                                        "cursor_position",
                                        "theme",
                                        "activity_name",
                                        "scene_identifier",
                                        "internal_toggle_maximize"};
constexpr std::string_view kClipboardManager[] = {"write_image"};

// Group order, then each array's order, fixes the order of page_permissions(). Each span points
// into one of the namespace-scope arrays above, which live for the whole program, so moving a name
// there moves its place in the permission list.
constexpr PermissionGroup kPagePermissions[] = {
    {"app", kApp},       {"event", kEvent},
    {"image", kImage},   {"resources", kResources},
    {"path", kPath},     {"menu", kMenu},
    {"tray", kTray},     {"webview", kWebview},
    {"window", kWindow}, {"clipboard-manager", kClipboardManager},
};

}  // namespace

std::expected<fw::SemVer, std::string> parse_version(std::string_view text) {
  fw::SemVer version;
  // Indexing through these pointers lets one loop fill major, minor and patch in turn.
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      // Every part after the first must start with exactly one dot; "1.2" fails here on the third
      // pass because p has already reached the end.
      if (p == end || *p != '.') return std::unexpected("invalid version " + std::string(text));
      ++p;
    }
    // No leading zeros, no sign: the digits of one number.
    if (p == end || *p < '0' || *p > '9' || (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')) {
      // For "01.2.3" the first digit is '0' followed by another digit, so it fails here; "0.1.0"
      // passes because each '0' is followed by a dot or the end.
      return std::unexpected("invalid version " + std::string(text));
    }
    // from_chars stops at the first non-digit and reports an error for a value beyond the uint64
    // range, so an over-long number is rejected rather than wrapped.
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc()) return std::unexpected("invalid version " + std::string(text));
    p = next;
  }
  // Trailing text after the patch number, such as "-beta" in "1.2.3-beta", makes the whole text
  // invalid.
  if (p != end) return std::unexpected("invalid version " + std::string(text));
  return version;
}

std::span<const PermissionGroup> page_permission_table() { return kPagePermissions; }

std::vector<std::string> page_permissions() {
  std::vector<std::string> out;
  for (const auto& group : kPagePermissions) {
    for (std::string_view command : group.commands) {
      // The first entry is "plugin:app|version" and the last
      // "plugin:clipboard-manager|write_image".
      out.push_back("plugin:" + std::string(group.module) + "|" + std::string(command));
    }
  }
  return out;
}

// An opaque ring of (20, 20, 24) around an opaque white disc on a transparent
// ground, centred in 32 x 32: white inside radius sqrt(75), dark inside 15.
fw::Icon default_window_icon() {
  // All 4096 bytes start at zero, so any pixel outside both radii stays fully transparent.
  fw::Icon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Coordinates are doubled and offset by 31 so the centre, 15.5, becomes 0 in integer
      // arithmetic; pixel (15, 15) gives dx = dy = -1 and d4 = 2, which is white, while corner (0,
      // 0) gives d4 = 1922 and stays transparent.
      const int dx = 2 * x - 31, dy = 2 * y - 31;
      const int d4 = dx * dx + dy * dy;  // four times the squared distance
      // Pixels are row-major, four bytes each in R, G, B, A order.
      std::uint8_t* px = &icon.rgba[(y * 32 + x) * 4];
      if (d4 < 300) {
        px[0] = px[1] = px[2] = px[3] = 255;
      } else if (d4 < 900) {
        px[0] = 20, px[1] = 20, px[2] = 24, px[3] = 255;
      }
    }
  }
  return icon;
}

std::expected<fw::AppDescription, std::string> build_app_context(const fw::AssetTable& assets) {
  auto version = parse_version(version_text);
  // A bad version text is the only failure, and its message carries the offending text.
  if (!version) return std::unexpected(version.error());

  fw::AppDescription description;
  description.identity = fw::Identity{
      .product_name = "Vardelle",
      .version = *version,
      .version_text = std::string(version_text),
      .identifier = "com.quillory.vardelle",
      .package_name = "vardelle",
      .author = "Quillory",
      .description = "Vardelle desktop app",
  };
  fw::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = description.identity.product_name;
  main.width = 1280;
  main.height = 820;
  main.min_width = 960;
  main.min_height = 640;
  description.windows.push_back(std::move(main));
  description.permissions = page_permissions();
  description.default_icon = default_window_icon();
  // Only the address is stored, so the caller's asset table must stay alive as long as the
  // description does.
  description.assets = &assets;
  description.dev_url = "http://localhost:5173";
  return description;
}

}  // namespace vardelle
