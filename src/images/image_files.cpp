#include "images/image_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "images/data_url.hpp"
#include "images/mime_table.hpp"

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

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and answers the outcome.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

std::atomic<unsigned> temp_counter{0};

}  // namespace

std::string sanitize_file_segment(std::optional<std::string_view> value, std::string_view fallback,
                                  std::size_t maximum) {
  // Values are valid UTF-8 (they come from JSON text); each character that
  // is not allowed, however many bytes it takes, becomes one "-".
  const std::string clean = utf8_lossy(value.value_or(std::string_view{}));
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
  name += sanitize_file_segment(task_id ? std::optional<std::string_view>(*task_id) : std::nullopt, "task", 8);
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

std::string io_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::expected<void, std::string> write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = prefix + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) return std::unexpected(io_error_text(errno));
  }
  Fd file(fd);
  const auto fail = [&](int error_number) -> std::expected<void, std::string> {
    ::unlink(temp.c_str());
    return std::unexpected(io_error_text(error_number));
  };

  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(file.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // The bytes reach the disk before the name does: after a power loss the
  // name holds either the old file or the whole new one.
  if (::fdatasync(file.get()) != 0) return fail(errno);
  if (file.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string_view media_type_for_path(std::string_view path) {
  constexpr std::string_view kFallback = "image/png";
  const std::size_t slash = path.rfind('/');
  const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kFallback;
  const std::string_view extension = component.substr(dot + 1);
  if (utf8_lossy(extension) != extension) return kFallback;
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return media_type_for_extension(lower).value_or(kFallback);
}

}  // namespace vardelle
