// The default image folder: the user's Pictures folder joined with "Vardelle".
#pragma once

#include <expected>
#include <filesystem>

#include "framework/shell_handle.hpp"
#include "images/image_error.hpp"

namespace vardelle {

// Computed only; the folder is not created. PathUnavailable ("unknown path")
// when the Pictures folder cannot be resolved.
std::expected<std::filesystem::path, ImageError> default_image_directory(const fw::ShellHandle& handle);

}  // namespace vardelle
