// A stored image's own file for the page, by image id, as
// app://localhost/__image/<image id>: the page reads a large picture as bytes
// (into a blob, off its thread) rather than as a data URL through the bridge.
#pragma once

#include <string>
#include <string_view>

#include "framework/builder.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

inline constexpr std::string_view kImageFilePath = "/__image/";

// 200 with the file's bytes and the media type its name gives (as
// read_image_data_url answers it); 404 without such an image or its file,
// 413 for a file over the stored-file limit, 503 when data.sqlite cannot be
// read; each failure with its reason as plain text.
fw::PageResource image_file_resource(const fw::ShellHandle& handle, const std::string& image_id);

}  // namespace vardelle
