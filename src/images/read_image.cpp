#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "images/base64.hpp"
#include "images/image_commands.hpp"
#include "images/image_files.hpp"

namespace vardelle {
namespace {

// Reads the whole file; nothing when it cannot be read (missing, a folder,
// no access).
std::optional<std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t>> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;

  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[capacity + 1]);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity + 1) {
      // The file grew (or reports no size): double the buffer.
      const std::size_t grown = 2 * (capacity + 1);
      std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[grown]);
      std::copy(data.get(), data.get() + size, bigger.get());
      data = std::move(bigger);
      capacity = grown - 1;
    }
    const ssize_t n = ::read(fd, data.get() + size, capacity + 1 - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  return std::pair{std::move(data), size};
}

}  // namespace

std::expected<std::string, ImageError> read_image_data_url(const std::string& file_path) {
  auto file = read_whole_file(file_path);
  if (!file) return std::unexpected(ImageError{ImageError::Kind::ImageNotFound, file_path});
  const auto& [data, size] = *file;

  const std::string_view media_type = media_type_for_path(file_path);
  constexpr std::string_view kBase64Marker = ";base64,";
  const std::size_t header = 5 + media_type.size() + kBase64Marker.size();
  std::string data_url;
  const std::size_t total = header + base64_encoded_size(size);
  data_url.resize_and_overwrite(total, [&](char* out, std::size_t) {
    char* p = out;
    for (std::string_view part : {std::string_view("data:"), media_type, kBase64Marker}) {
      p = std::copy(part.begin(), part.end(), p);
    }
    base64_encode_to({data.get(), size}, p);
    return total;
  });
  return data_url;
}

}  // namespace vardelle
