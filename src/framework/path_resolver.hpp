// The folders the program uses. On Linux: application data is the XDG data
// folder joined with the identifier, resources sit in `resources/` beside the
// executable, Pictures is the XDG pictures folder, else $HOME/Pictures, and
// the cache is the XDG cache folder joined with the identifier.
// A folder that cannot be resolved answers the message "unknown path".
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace fw {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  std::expected<std::filesystem::path, std::string> app_data_dir() const;
  std::expected<std::filesystem::path, std::string> resource_dir() const;
  std::expected<std::filesystem::path, std::string> picture_dir() const;
  std::expected<std::filesystem::path, std::string> app_cache_dir() const;

  // The running executable's own path (from /proc/self/exe on Linux).
  static std::expected<std::filesystem::path, std::string> executable_path();

  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace fw
