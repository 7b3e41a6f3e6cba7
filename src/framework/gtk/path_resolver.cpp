/*
 * Resolves the application's directories from GLib's user directories and from the running
 * executable's location. Each one fails with the same "unknown path" error when its base is unset
 * or empty. The data and cache directories also need a non-empty identifier_ as their last
 * component, and pictures fall back to the home folder's Pictures.
 */
#include "framework/path_resolver.hpp"

#include <glib.h>

#include <cstdlib>
#include <system_error>

namespace fw {
namespace {
std::unexpected<std::string> unknown_path() { return std::unexpected(std::string("unknown path")); }
}  // namespace

std::expected<std::filesystem::path, std::string> PathResolver::app_data_dir() const {
  const char* base = g_get_user_data_dir();
  if (!base || !*base || identifier_.empty()) return unknown_path();
  return std::filesystem::path(base) / identifier_;
}

std::expected<std::filesystem::path, std::string> PathResolver::resource_dir() const {
  auto exe = executable_path();
  if (!exe) return unknown_path();
  // Resources sit beside the executable: /opt/app/bin/app gives /opt/app/bin/resources.
  return exe->parent_path() / "resources";
}

std::expected<std::filesystem::path, std::string> PathResolver::picture_dir() const {
  if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES); pictures && *pictures) {
    return std::filesystem::path(pictures);
  }
  const char* home = g_get_home_dir();
  if (!home || !*home) return unknown_path();
  return std::filesystem::path(home) / "Pictures";
}

std::expected<std::filesystem::path, std::string> PathResolver::app_cache_dir() const {
  const char* base = g_get_user_cache_dir();
  if (!base || !*base || identifier_.empty()) return unknown_path();
  return std::filesystem::path(base) / identifier_;
}

std::expected<std::filesystem::path, std::string> PathResolver::executable_path() {
  std::error_code ec;
  // On Linux this link names the running program's file; a read error or an empty target becomes
  // unknown_path.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return unknown_path();
  return exe;
}

}  // namespace fw
