// Image file names, paths and writing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/files.hpp"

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

// The folder and the name joined with the system's separator ("/", or "\\"
// on Windows) unless the folder already ends with a separator.
std::string join_image_path(std::string_view folder, std::string_view name);

// False when the text holds a NUL byte: the system's file calls end a path
// at its first NUL, so such a text would name some other file than it says.
inline bool is_usable_path(std::string_view path) { return path.find('\0') == std::string_view::npos; }

// Removes the file; failures (already gone, no access, a folder) are
// ignored. A path with a NUL names no file: removing its part before the NUL
// could delete another image's file.
void remove_image_file_quietly(const std::string& path);

// An image file being written: a temporary file in the target folder that
// takes the final name only once all its bytes are on the disk, so no name
// ever holds a partly written file. Removed unless committed.
class PendingFile {
 public:
  // Creates the temporary file in the folder (UTF-8 text; it must exist).
  static std::expected<PendingFile, std::string> create(std::string_view folder);
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // Writes all the bytes and starts their writeback to the disk, so that
  // other work can overlap it.
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // Waits until the bytes are on the disk, then renames the file over path.
  std::expected<void, std::string> commit(const std::string& path);

 private:
  PendingFile(fw::WriteFile file, std::filesystem::path temp, std::filesystem::path folder)
      : file_(std::move(file)), temp_(std::move(temp)), folder_(std::move(folder)) {}
  std::unexpected<std::string> fail(int error_number);

  std::optional<fw::WriteFile> file_;
  std::filesystem::path temp_;
  std::filesystem::path folder_;
  bool committed_ = false;
};

// Whether a file name is one that PendingFile gives its temporary files
// (".vardelle-<pid>-<number>.tmp").
bool is_pending_file_name(std::string_view name);

// Removes from the folder the temporary files of PendingFile (by their name)
// that were last written at least min_age ago: leftovers of a process that
// ended before it could commit or remove them. Younger ones may belong to a
// store in progress and stay. Nothing else is touched; failures are ignored.
void sweep_stale_pending_files(const std::string& folder, std::chrono::seconds min_age);

// The media type for a path's extension from the generated table,
// "image/png" when there is none.
std::string_view media_type_for_path(std::string_view path);

}  // namespace vardelle
