#include "images/image_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <utility>
#include <cerrno>
#include <cstring>

#include "framework/media_types.hpp"
#include "images/data_url.hpp"
#include "lib/os_error.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {
namespace {

bool is_segment_char(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Length in bytes of the UTF-8 character at the start of a valid text.
std::size_t utf8_char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

std::atomic<unsigned> temp_counter{0};

constexpr std::string_view kPendingPrefix = ".vardelle-";
constexpr std::string_view kPendingSuffix = ".tmp";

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
    const auto lead = static_cast<unsigned char>(clean[i]);
    const std::size_t length = utf8_char_length(lead);
    mapped += length == 1 && is_segment_char(lead) ? clean[i] : '-';
    i += length;
  }
  const std::size_t first = mapped.find_first_not_of('-');
  if (first == std::string::npos) return std::string(fallback);
  const std::size_t last = mapped.find_last_not_of('-');
  std::string segment = mapped.substr(first, last - first + 1).substr(0, maximum);
  if (segment.empty()) return std::string(fallback);
  return segment;
}

std::string image_file_name(std::int64_t created_at, const std::optional<std::string>& task_id,
                            std::optional<std::uint32_t> index, std::string_view image_id,
                            std::string_view extension) {
  const std::uint64_t one_based = std::uint64_t{index.value_or(0)} + 1;
  std::string number = std::to_string(one_based);
  if (number.size() < 2) number.insert(0, "0");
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
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

std::expected<PendingFile, std::string> PendingFile::create(std::string_view folder) {
  std::string prefix(folder);
  if (!prefix.ends_with('/')) prefix += '/';
  for (int attempt = 0;; ++attempt) {
    std::string temp = prefix + std::string(kPendingPrefix) + std::to_string(::getpid()) + "-" +
                       std::to_string(temp_counter++) + std::string(kPendingSuffix);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return PendingFile(fd, std::move(temp), std::string(folder));
    if (errno != EEXIST || attempt > 100) return std::unexpected(os_error_text(errno));
  }
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      folder_(std::move(other.folder_)),
      committed_(std::exchange(other.committed_, true)) {}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

std::unexpected<std::string> PendingFile::fail(int error_number) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return std::unexpected(os_error_text(error_number));
}

std::expected<void, std::string> PendingFile::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Only a hint: commit() waits for the data in any case.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  return {};
}

std::expected<void, std::string> PendingFile::commit(const std::string& path) {
  // The bytes reach the disk before the name does: after a power loss the
  // name holds either the file it held before or the whole new one.
  if (::fdatasync(fd_) != 0) return fail(errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(errno);
  if (::rename(temp_.c_str(), path.c_str()) != 0) return fail(errno);
  committed_ = true;
  if (const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void remove_image_file_quietly(const std::string& path) {
  if (is_usable_path(path)) ::unlink(path.c_str());
}

bool is_pending_file_name(std::string_view name) {
  if (!name.starts_with(kPendingPrefix) || !name.ends_with(kPendingSuffix)) return false;
  name.remove_prefix(kPendingPrefix.size());
  name.remove_suffix(kPendingSuffix.size());
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) &&
         all_digits(name.substr(dash + 1));
}

void sweep_stale_pending_files(const std::string& folder, std::chrono::seconds min_age) {
  if (!is_usable_path(folder)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_pending_file_name(entry->d_name)) continue;
    struct stat info {};
    // Only regular files: a link of that name is not ours to follow or remove.
    if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto written =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    if (now - written < min_age) continue;
    ::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string_view media_type_for_path(std::string_view path) {
  constexpr std::string_view kFallback = "image/png";
  const std::size_t slash = path.rfind('/');
  const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kFallback;
  const std::string_view extension = component.substr(dot + 1);
  if (lossy_utf8(extension) != extension) return kFallback;
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return fw::media_type_for_extension(lower).value_or(kFallback);
}

}  // namespace vardelle
