/*
 * Names and writes the image files. A stored image's name joins its creation time, a cleaned task
 * segment, a number of at least two digits and a cleaned id. PendingFile writes into a uniquely
 * named temporary in the target folder; commit syncs it, closes it and renames it over the final
 * path, and a PendingFile destroyed uncommitted removes its temporary. Leftover temporaries are
 * recognized by their name pattern and swept once old enough.
 */
#include "images/image_files.hpp"

#include <atomic>
#include <utility>

#include "framework/media_types.hpp"
#include "framework/utf8.hpp"
#include "images/data_url.hpp"
#include "lib/os_error.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {
namespace {

bool is_segment_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::atomic<unsigned> temp_counter{0};

constexpr std::string_view kPendingPrefix = ".vardelle-";
constexpr std::string_view kPendingSuffix = ".tmp";

bool is_separator(char c) {
  return c == '/' || (std::filesystem::path::preferred_separator == '\\' && c == '\\');
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string sanitize_file_segment(std::optional<std::string_view> value, std::string_view fallback,
                                  std::size_t maximum) {
  // Values are valid UTF-8 (they come from JSON text); each character that
  // is not allowed, however many bytes it takes, becomes one "-".
  const std::string clean = lossy_utf8(value.value_or(std::string_view{}));
  std::string mapped;
  mapped.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size();) {
    char32_t code_point;
    const auto length =
        static_cast<std::size_t>(fw::utf8_sequence(std::string_view(clean).substr(i), &code_point));
    mapped += length == 1 && is_segment_char(code_point) ? clean[i] : '-';
    i += length;
  }
  const std::size_t first = mapped.find_first_not_of('-');
  // All dashes, or an empty value, gives the fallback.
  if (first == std::string::npos) return std::string(fallback);
  const std::size_t last = mapped.find_last_not_of('-');
  // "Task #42!" maps to "Task--42-" and trims to "Task--42"; the cut to maximum comes after the
  // trim.
  std::string segment = mapped.substr(first, last - first + 1).substr(0, maximum);
  // Only a maximum of zero empties the segment here.
  if (segment.empty()) return std::string(fallback);
  return segment;
}

std::string image_file_name(std::int64_t created_at, const std::optional<std::string>& task_id,
                            std::optional<std::uint32_t> index, std::string_view image_id,
                            std::string_view extension) {
  // Widening before the + 1 keeps the largest index from wrapping; no index counts as the first.
  const std::uint64_t one_based = std::uint64_t{index.value_or(0)} + 1;
  std::string number = std::to_string(one_based);
  if (number.size() < 2) number.insert(0, "0");
  // For example created_at 1234, task "Task #42!", index 2, id "abc" and extension "png" give
  // "1234_Task--42_03_abc.png".
  std::string name = std::to_string(created_at);
  name += '_';
  name +=
      sanitize_file_segment(task_id ? std::optional<std::string_view>(*task_id) : std::nullopt, "task", 8);
  name += '_';
  name += number;
  name += '_';
  name += sanitize_file_segment(image_id, "image", 12);
  name += '.';
  name += extension;
  return name;
}

std::string join_image_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A separator is added unless the folder already ends in one; a backslash counts only where it
  // is the preferred separator.
  if (path.empty() || !is_separator(path.back()))
    path += static_cast<char>(std::filesystem::path::preferred_separator);
  path += name;
  return path;
}

std::expected<PendingFile, std::string> PendingFile::create(std::string_view folder_text) {
  const std::filesystem::path folder = fw::path_from_utf8(folder_text);
  // The process id separates processes and the atomic counter separates calls within one; a taken
  // name is retried with the next count, while any other error or the 102nd failure ends the
  // attempt.
  for (int attempt = 0;; ++attempt) {
    const std::string name = std::string(kPendingPrefix) + std::to_string(fw::current_process_id()) + "-" +
                             std::to_string(temp_counter++) + std::string(kPendingSuffix);
    std::filesystem::path temp = folder / name;
    auto file = fw::WriteFile::create_new(temp);
    if (file) return PendingFile(std::move(*file), std::move(temp), folder);
    if (!fw::is_name_taken_error(file.error()) || attempt > 100)
      return std::unexpected(os_error_text(file.error()));
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : file_(std::move(other.file_)),
      temp_(std::move(other.temp_)),
      folder_(std::move(other.folder_)),
      committed_(std::exchange(other.committed_, true)) {
  other.file_.reset();
}

PendingFile::~PendingFile() {
  // The handle is closed before an uncommitted temporary is removed.
  file_.reset();
  if (!committed_) fw::remove_file(temp_);
}

std::unexpected<std::string> PendingFile::fail(int error_number) {
  // The file is closed at the first failure; the temporary stays for the destructor to remove.
  file_.reset();
  return std::unexpected(os_error_text(error_number));
}

std::expected<void, std::string> PendingFile::write(std::span<const std::uint8_t> bytes) {
  if (auto written = file_->write_all(bytes); !written) return fail(written.error());
  // Only a hint: commit() waits for the data in any case.
  file_->start_writeback();
  return {};
}

std::expected<void, std::string> PendingFile::commit(const std::string& path) {
  // The bytes reach the disk before the name does: after a power loss the
  // name holds either the file it held before or the whole new one.
  if (auto synced = file_->sync(); !synced) return fail(synced.error());
  auto closed = file_->close();
  file_.reset();
  if (!closed) return fail(closed.error());
  // replace_file moves the temporary over any existing file of that name; if it fails, committed_
  // stays false and the destructor removes the temporary.
  if (auto moved = fw::replace_file(temp_, fw::path_from_utf8(path)); !moved) return fail(moved.error());
  committed_ = true;
  // Syncing the folder makes the rename itself durable.
  fw::sync_folder(folder_);
  return {};
}

void remove_image_file_quietly(const std::string& path) {
  // Errors from the removal are not reported.
  if (is_usable_path(path)) fw::remove_file(fw::path_from_utf8(path));
}

bool is_pending_file_name(std::string_view name) {
  if (!name.starts_with(kPendingPrefix) || !name.ends_with(kPendingSuffix)) return false;
  name.remove_prefix(kPendingPrefix.size());
  name.remove_suffix(kPendingSuffix.size());
  const std::size_t dash = name.find('-');
  // ".vardelle-123-7.tmp" matches; ".vardelle-123.tmp" (no dash) and ".vardelle--7.tmp" (no
  // process id) do not.
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) &&
         all_digits(name.substr(dash + 1));
}

void sweep_stale_pending_files(const std::string& folder_text, std::chrono::seconds min_age) {
  if (!is_usable_path(folder_text)) return;
  const std::filesystem::path folder = fw::path_from_utf8(folder_text);
  auto entries = fw::list_folder(folder);
  if (!entries) return;
  const auto now = std::chrono::system_clock::now();
  for (const fw::FolderEntry& entry : *entries) {
    // Only regular files: a link of that name is not ours to follow or remove.
    if (entry.info.kind != fw::FileKind::Regular || !is_pending_file_name(fw::path_to_utf8(entry.name)))
      continue;
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(entry.info.modified_ns)));
    // Files younger than min_age are left; a modification time ahead of now gives a negative age,
    // so it is kept as well.
    if (now - written < min_age) continue;
    fw::remove_file(folder / entry.name);
  }
}

std::string_view media_type_for_path(std::string_view path) {
  constexpr std::string_view kFallback = "image/png";
  std::size_t slash = path.size();
  while (slash > 0 && !is_separator(path[slash - 1])) --slash;
  const std::string_view component = path.substr(slash);
  const std::size_t dot = component.rfind('.');
  // ".png", or a name with no dot, gets the fallback.
  if (dot == std::string_view::npos || dot == 0) return kFallback;
  const std::string_view extension = component.substr(dot + 1);
  // An extension that lossy_utf8 would change is not looked up.
  if (lossy_utf8(extension) != extension) return kFallback;
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // "a.JPG" is looked up as "jpg"; an unknown extension also gives "image/png".
  return fw::media_type_for_extension(lower).value_or(kFallback);
}

}  // namespace vardelle
