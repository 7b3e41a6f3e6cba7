// read_image_data_url: an image file back as a data URL.
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "images/base64.hpp"
#include "images/image_commands.hpp"
#include "framework/files.hpp"
#include "images/image_files.hpp"

namespace vardelle {
namespace {

// The file open for reading with the size it reports; nothing when it cannot
// be opened (missing, no access) or is not a regular file: a device or a pipe
// could block the command thread or never end.
std::optional<fw::ReadFile> open_regular_file(const std::string& path) {
  auto file = fw::ReadFile::open_regular(fw::path_from_utf8(path));
  if (!file) return std::nullopt;
  return std::move(*file);
}

std::size_t reported_size(const fw::ReadFile& file) {
  return file.reported_size() > kMaxImageFileBytes + 1 ? kMaxImageFileBytes + 1
                                                       : static_cast<std::size_t>(file.reported_size());
}

// Why a file was not read.
enum class ReadTrouble { None, Unreadable, Grew, TooLarge };

// Reads the whole file, up to kMaxImageFileBytes; nothing when it cannot be
// read (missing, a folder, no access; `trouble` says Unreadable) or turns out
// longer than that (TooLarge). Only regular files are read.
std::optional<std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t>> read_whole_file(
    const std::string& path, ReadTrouble& trouble) {
  trouble = ReadTrouble::Unreadable;
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;

  std::size_t capacity = std::min(reported_size(*file), kMaxImageFileBytes);
  std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[capacity + 1]);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity + 1) {
      if (size > kMaxImageFileBytes) {
        trouble = ReadTrouble::TooLarge;
        return std::nullopt;
      }
      // The file grew (or reports no size): double the buffer, up to one
      // byte past the limit.
      const std::size_t grown = std::min(2 * (capacity + 1), kMaxImageFileBytes + 1);
      std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[grown]);
      std::copy(data.get(), data.get() + size, bigger.get());
      data = std::move(bigger);
      capacity = grown - 1;
    }
    const auto n = file->read({data.get() + size, capacity + 1 - size});
    if (!n) return std::nullopt;
    if (*n == 0) break;
    size += *n;
  }
  trouble = ReadTrouble::None;
  return std::pair{std::move(data), size};
}

constexpr std::string_view kBase64Marker = ";base64,";

std::size_t write_header(char* out, std::string_view media_type) {
  char* p = out;
  for (std::string_view part : {std::string_view("data:"), media_type, kBase64Marker}) {
    p = std::copy(part.begin(), part.end(), p);
  }
  return static_cast<std::size_t>(p - out);
}

// Reads up to size bytes, fewer only at the end of the file; -1 on failure.
std::int64_t read_full(fw::ReadFile& file, std::uint8_t* into, std::size_t size) {
  const auto got = file.read({into, size});
  return got ? static_cast<std::int64_t>(*got) : -1;
}

// Streams the file through a small buffer straight into the data URL, which
// is allocated once at the size the file reports. Nothing when the file
// cannot be read, reports more than kMaxImageFileBytes (then nothing is read),
// or turns out longer than it reported (then the caller reads it whole
// instead); `trouble` says which.
std::optional<std::string> encode_file(const std::string& path, std::string_view media_type,
                                       ReadTrouble& trouble) {
  trouble = ReadTrouble::Unreadable;
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  fw::ReadFile& reader = *file;
  const std::size_t expected = reported_size(*file);
  if (expected > kMaxImageFileBytes) {
    trouble = ReadTrouble::TooLarge;
    return std::nullopt;
  }
  bool grew = false;

  constexpr std::size_t kChunk = 3 * 64 * 1024;  // a multiple of 3: no padding between chunks
  std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunk]);
  bool failed = false;
  std::string data_url;
  const std::size_t capacity = 5 + media_type.size() + kBase64Marker.size() + base64_encoded_size(expected);
  data_url.resize_and_overwrite(capacity, [&](char* out, std::size_t) {
    std::size_t length = write_header(out, media_type);
    std::size_t total = 0;
    for (;;) {
      // One byte past the reported size tells a file that grew.
      const std::size_t want = std::min(kChunk, expected - total + (expected - total < kChunk ? 1 : 0));
      const std::int64_t got = read_full(reader, chunk.get(), want);
      if (got < 0) {
        failed = true;
        return std::size_t{0};
      }
      total += static_cast<std::size_t>(got);
      if (total > expected) {
        grew = true;
        return std::size_t{0};
      }
      base64_encode_to({chunk.get(), static_cast<std::size_t>(got)}, out + length);
      length += base64_encoded_size(static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < want || total == expected) {
        if (total == expected) {
          // Confirm the end of the file.
          std::uint8_t probe;
          const std::int64_t more = read_full(reader, &probe, 1);
          if (more != 0) {
            (more < 0 ? failed : grew) = true;
            return std::size_t{0};
          }
        }
        return length;
      }
    }
  });
  if (failed || grew) {
    trouble = grew ? ReadTrouble::Grew : ReadTrouble::Unreadable;
    return std::nullopt;
  }
  trouble = ReadTrouble::None;
  return data_url;
}

}  // namespace

std::expected<std::string, ImageError> read_image_data_url(const std::string& file_path) {
  // A path with a NUL would read the file named by its part before the NUL.
  if (!is_usable_path(file_path))
    return std::unexpected(ImageError{ImageError::Kind::ImageNotFound, file_path});
  const std::string_view media_type = media_type_for_path(file_path);
  const auto refused = [&](ReadTrouble trouble) {
    return std::unexpected(ImageError{
        trouble == ReadTrouble::TooLarge ? ImageError::Kind::ImageTooLarge : ImageError::Kind::ImageNotFound,
        file_path});
  };
  ReadTrouble trouble = ReadTrouble::None;
  if (auto data_url = encode_file(file_path, media_type, trouble)) return std::move(*data_url);
  if (trouble != ReadTrouble::Grew) return refused(trouble);

  auto file = read_whole_file(file_path, trouble);
  if (!file) return refused(trouble);
  const auto& [data, size] = *file;
  std::string data_url;
  const std::size_t total = 5 + media_type.size() + kBase64Marker.size() + base64_encoded_size(size);
  data_url.resize_and_overwrite(total, [&](char* out, std::size_t) {
    base64_encode_to({data.get(), size}, out + write_header(out, media_type));
    return total;
  });
  return data_url;
}

std::expected<ImageFileBytes, ImageError> read_image_file(const std::string& file_path) {
  if (!is_usable_path(file_path))
    return std::unexpected(ImageError{ImageError::Kind::ImageNotFound, file_path});
  ReadTrouble trouble = ReadTrouble::None;
  auto file = read_whole_file(file_path, trouble);
  if (!file) {
    return std::unexpected(ImageError{
        trouble == ReadTrouble::TooLarge ? ImageError::Kind::ImageTooLarge : ImageError::Kind::ImageNotFound,
        file_path});
  }
  return ImageFileBytes{std::move(file->first), file->second};
}

}  // namespace vardelle
