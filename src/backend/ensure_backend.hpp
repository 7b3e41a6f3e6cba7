// Bringing the backend child up: answer a serving child's URL, wait for a
// starting one, or find Node.js and the script, start the child and wait for
// its announcement.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "backend/backend_error.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

struct BackendFiles {
  std::filesystem::path node;
  std::filesystem::path script;
};

// Runs on the warm-up thread or the blocking pool, never on the UI thread.
std::expected<std::string, BackendError> ensure_backend(const fw::ShellHandle& handle);

// The first pair of which both files exist: the resource folder, the
// development tree's build resources, then VRD_NODE_PATH / NODE / PATH with
// the development tree's backend bundle.
std::optional<BackendFiles> find_backend_files(const fw::ShellHandle& handle);

// Drops a "\\?\" or "\\?\UNC\" verbatim prefix; other paths pass unchanged.
std::filesystem::path strip_verbatim_prefix(const std::filesystem::path& path);

// Makes reader-thread creation fail, to exercise the broken-lock path.
void fail_reader_threads_for_testing(bool fail);

}  // namespace vardelle
