// The application description: identity, the window "main", the page's
// permission list, the default window icon and the embedded asset table.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/description.hpp"

namespace vardelle {

// The front end's build output, embedded at build time (generated source).
const fw::AssetTable& embedded_assets();

// Body of the description thread: the description around the given assets.
std::expected<fw::AppDescription, std::string> build_app_context(const fw::AssetTable& assets);

// One module's commands that the page may call, as "plugin:<module>|<command>".
struct PermissionGroup {
  std::string_view module;
  std::span<const std::string_view> commands;
};

// The parts of the description, each fixed at build time.
std::expected<fw::SemVer, std::string> parse_version(std::string_view text);
// The page's permission list by module; page_permissions() is its flat form, in order.
std::span<const PermissionGroup> page_permission_table();
std::vector<std::string> page_permissions();
fw::Icon default_window_icon();

}  // namespace vardelle
