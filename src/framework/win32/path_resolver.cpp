// The folders on Windows: the known folders of the current user (asked for
// with default flags and no access token) and the executable's own path.
#include "framework/path_resolver.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the shell's headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace fw {
namespace {

std::unexpected<std::string> unknown_path() { return std::unexpected(std::string("unknown path")); }

// Asks the shell for the current user's known folder, with default flags and no token, and turns
// any failure into the shared "unknown path" error.
std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &folder);
  // The shell's buffer is freed on the failure path too; freeing a null pointer does nothing.
  if (FAILED(result) || folder == nullptr) {
    ::CoTaskMemFree(folder);
    return unknown_path();
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace

std::expected<std::filesystem::path, std::string> PathResolver::app_data_dir() const {
  // Without an identifier there is no per-application folder to name.
  if (identifier_.empty()) return unknown_path();
  auto folder = known_folder(FOLDERID_RoamingAppData);
  if (!folder) return folder;
  // The identifier's bytes are read as UTF-8, so the result is the roaming folder plus one child
  // named by it.
  return *folder / std::filesystem::path(std::u8string(identifier_.begin(), identifier_.end()));
}

std::expected<std::filesystem::path, std::string> PathResolver::resource_dir() const {
  auto exe = executable_path();
  if (!exe) return unknown_path();
  return exe->parent_path() / "resources";
}

std::expected<std::filesystem::path, std::string> PathResolver::picture_dir() const {
  return known_folder(FOLDERID_Pictures);
}

std::expected<std::filesystem::path, std::string> PathResolver::app_cache_dir() const {
  if (identifier_.empty()) return unknown_path();
  auto folder = known_folder(FOLDERID_LocalAppData);
  if (!folder) return folder;
  // The cache sits under the local, not the roaming, folder: the same child name, then "cache".
  return *folder / std::filesystem::path(std::u8string(identifier_.begin(), identifier_.end())) / "cache";
}

std::expected<std::filesystem::path, std::string> PathResolver::executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return unknown_path();
    // A length equal to the buffer size means the name may have been cut off, so only a shorter
    // length is taken as the whole path.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    // The buffer doubles, 260 then 520 then 1040 characters, until the name fits.
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace fw
