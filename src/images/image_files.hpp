// Image file names, paths and writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vardelle {

// 1 to maximum characters of ASCII letters, digits, "_" and "-" made from the
// value (every other character becomes "-", leading and trailing "-" are
// dropped, then the text is cut), or the default when nothing is left.
std::string sanitize_file_segment(std::optional<std::string_view> value, std::string_view fallback,
                                  std::size_t maximum);

// "<created>_<task>_<index, one-based, two digits at least>_<image>.<extension>"
std::string image_file_name(std::int64_t created_at, const std::optional<std::string>& task_id,
                            std::optional<std::uint32_t> index, std::string_view image_id,
                            std::string_view extension);

// The folder and the name joined with "/" unless the folder already ends
// with one.
std::string join_image_path(std::string_view folder, std::string_view name);

// The operating system's text for an error number: "<strerror> (os error N)".
std::string io_error_text(int error_number);

// Writes the bytes to path as a whole: a temporary file in the same folder
// is written, flushed and then renamed over path, so path never names a
// partly written file. Fails with io_error_text.
std::expected<void, std::string> write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes);

// The media type for a path's extension from the generated table,
// "image/png" when there is none.
std::string_view media_type_for_path(std::string_view path);

}  // namespace vardelle
