// store_image_from_data_url: from a data URL to an image file and its row.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "database/open_database.hpp"
#include "database/settings_rows.hpp"
#include "framework/files.hpp"
#include "framework/system.hpp"
#include "images/base64.hpp"
#include "images/data_url.hpp"
#include "images/image_commands.hpp"
#include "images/image_files.hpp"
#include "images/image_folder.hpp"
#include "images/image_rows.hpp"
#include "lib/os_error.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {
namespace {

std::string sha256_hex(const std::uint8_t* data, std::size_t size) { return fw::sha256_hex({data, size}); }

// The request's folder, else the stored "imageDirectory", else the default.
std::expected<std::string, ImageError> choose_image_folder(const fw::ShellHandle& handle,
                                                           const StoreImageRequest& request) {
  if (request.directory && !is_blank(*request.directory)) return *request.directory;
  {
    auto settings = open_database(handle);
    if (!settings) return db_failure(std::move(settings.error()));
    auto stored = read_setting(*settings, "imageDirectory");
    if (!stored) return db_failure(std::move(stored.error()));
    if (*stored && (*stored)->is_string()) {
      const auto& folder = (*stored)->get_ref<const std::string&>();
      if (!is_blank(folder)) return folder;
    }
  }
  auto folder = default_image_directory(handle);
  if (!folder) return std::unexpected(folder.error());
  return fw::path_to_utf8(*folder);
}

// The decoded payload.
struct DecodedBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};

std::expected<DecodedBytes, ImageError> decode_payload(std::string_view payload) {
  // A payload without White_Space (the usual case) decodes straight from the
  // request into a buffer of the decoded size. Any White_Space byte makes that
  // attempt fail; only then is the payload cleaned into a buffer of its own
  // and decoded there in place.
  DecodedBytes bytes;
  bytes.data.reset(new std::uint8_t[base64_decoded_capacity(payload.size())]);
  if (auto direct = base64_decode_to(payload, bytes.data.get())) {
    bytes.size = *direct;
    return bytes;
  }
  bytes.data.reset(new std::uint8_t[std::max(payload.size(), base64_decoded_capacity(payload.size()))]);
  char* clean = reinterpret_cast<char*>(bytes.data.get());
  const std::size_t clean_size = remove_white_space(payload, clean);
  auto decoded = base64_decode_to(std::string_view(clean, clean_size), bytes.data.get());
  if (!decoded) return std::unexpected(ImageError{ImageError::Kind::Base64, std::move(decoded.error())});
  bytes.size = *decoded;
  return bytes;
}

// A temporary file this old belongs to no store in progress: a store writes
// its file within seconds.
constexpr std::chrono::seconds kStalePendingAge{60};

// Temporary files left by a process that ended mid-store are removed the
// first time this process stores into their folder.
void sweep_folder_once(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  sweep_stale_pending_files(folder, kStalePendingAge);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto first = fw::file_identity(a);
  const auto second = first ? fw::file_identity(b) : std::nullopt;
  return first && second && *first == *second;
}

bool same_file(const std::string& a, const std::string& b) {
  return is_usable_path(a) && is_usable_path(b) && same_file(fw::path_from_utf8(a), fw::path_from_utf8(b));
}

// Whether two files lie in one folder, however their paths spell it.
bool same_folder(const std::string& a, const std::string& b) {
  return is_usable_path(a) && is_usable_path(b) &&
         same_file(fw::path_from_utf8(a).parent_path(), fw::path_from_utf8(b).parent_path());
}

// The row of a stored id now names the new file: the file it named before is
// no row's any more (unless another row names it too, or it is the new file
// under another spelling of its path) and goes, but only from the folder the
// new file went to: a folder the user stored into before (and may keep as it
// is) loses nothing. When that cannot be told, the file stays.
void remove_replaced_file(Connection& connection, const std::string& previous, const std::string& recorded,
                          const std::string& written) {
  if (previous == recorded || same_file(previous, written) || !same_folder(previous, written)) return;
  auto named = any_image_names_file(connection, previous);
  if (!named || *named) return;
  remove_image_file_quietly(previous);
}

}  // namespace

namespace {

// An image's type and bytes, ready to be written.
struct Payload {
  ImageDataUrl type;
  const std::uint8_t* data;
  std::size_t size;
};

// Opens the store and picks the folder (their failures come before any of
// the payload's), then has `read` answer the image's type and bytes, writes
// them to the image's file and upserts its row.
template <class Read>
std::expected<ImageRecord, ImageError> store_decoded(const fw::ShellHandle& handle,
                                                     const StoreImageRequest& request, Read read) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));

  auto folder = choose_image_folder(handle, request);
  if (!folder) return std::unexpected(folder.error());

  DecodedBytes owned;
  auto payload = read(owned);
  if (!payload) return std::unexpected(payload.error());
  const auto& [type, data, size] = *payload;

  // The file would land in the folder named by the text before the NUL,
  // while the record named the whole text.
  if (!is_usable_path(*folder))
    return std::unexpected(ImageError{ImageError::Kind::Io, "path contains a NUL byte"});
  std::error_code ec;
  std::filesystem::create_directories(fw::path_from_utf8(*folder), ec);
  if (ec) return std::unexpected(ImageError{ImageError::Kind::Io, os_error_text(ec)});
  sweep_folder_once(*folder);

  // The bytes go to a temporary file first; its disk writeback runs while
  // the id is hashed, and it takes the final name (which holds the id) last.
  auto file = PendingFile::create(*folder);
  if (!file) return std::unexpected(ImageError{ImageError::Kind::Io, std::move(file.error())});
  if (auto written = file->write({data, size}); !written) {
    return std::unexpected(ImageError{ImageError::Kind::Io, std::move(written.error())});
  }

  std::string id =
      request.image_id && !is_blank(*request.image_id) ? *request.image_id : sha256_hex(data, size);
  const std::int64_t created_at = request.created_at ? *request.created_at : now_unix_ms();
  const std::string name = image_file_name(created_at, request.task_id, request.index, id, type.extension);
  const std::string path = join_image_path(*folder, name);
  if (auto committed = file->commit(path); !committed) {
    return std::unexpected(ImageError{ImageError::Kind::Io, std::move(committed.error())});
  }

  // A failed look-up only means that no earlier file is removed.
  auto previous = select_image_file_path(*connection, id);
  ImageRecord record{std::move(id),  lossy_utf8(path), request.source, request.width,
                     request.height, type.mime_type,   created_at};
  if (auto row = upsert_image(*connection, record); !row) {
    return db_failure(std::move(row.error()));
  }
  if (previous && *previous) remove_replaced_file(*connection, **previous, record.file_path, path);
  return record;
}

}  // namespace

std::expected<ImageRecord, ImageError> store_image_from_data_url(const fw::ShellHandle& handle,
                                                                 const StoreImageRequest& request) {
  return store_decoded(handle, request, [&](DecodedBytes& owned) -> std::expected<Payload, ImageError> {
    auto data_url = parse_image_data_url(request.data_url);
    if (!data_url) return std::unexpected(ImageError{ImageError::Kind::UnsupportedDataUrl, {}});
    auto bytes = decode_payload(data_url->payload);
    if (!bytes) return std::unexpected(bytes.error());
    owned = std::move(*bytes);
    return Payload{std::move(*data_url), owned.data.get(), owned.size};
  });
}

std::expected<ImageRecord, ImageError> store_image_from_bytes(const fw::ShellHandle& handle,
                                                              const StoreImageRequest& request,
                                                              std::string_view media_type,
                                                              std::span<const std::uint8_t> bytes) {
  // The type is held to the same list as a data URL's.
  const std::string header = "data:" + std::string(media_type) + ";base64,";
  return store_decoded(handle, request, [&](DecodedBytes&) -> std::expected<Payload, ImageError> {
    auto type = parse_image_data_url(header);
    if (!type) return std::unexpected(ImageError{ImageError::Kind::UnsupportedDataUrl, {}});
    return Payload{std::move(*type), bytes.data(), bytes.size()};
  });
}

std::expected<ImageRecord, ImageError> store_image_again(const fw::ShellHandle& handle, const std::string& id,
                                                         const StoreImageRequest& request) {
  std::optional<ImageRecord> stored;
  {
    auto connection = open_database(handle);
    if (!connection) return db_failure(std::move(connection.error()));
    auto row = select_image(*connection, id);
    if (!row) return db_failure(std::move(row.error()));
    stored = std::move(*row);
  }
  if (!stored) return std::unexpected(ImageError{ImageError::Kind::ImageNotFound, id});
  auto file = read_image_file(stored->file_path);
  if (!file) return std::unexpected(file.error());
  // A file changed since it was stored is not this image any more.
  if (sha256_hex(file->data.get(), file->size) != id)
    return std::unexpected(ImageError{ImageError::Kind::ImageNotFound, stored->file_path});
  const std::string header = "data:" + stored->mime_type + ";base64,";
  StoreImageRequest again = request;
  again.image_id = id;  // just checked: no need to hash the bytes twice
  return store_decoded(handle, again, [&](DecodedBytes& owned) -> std::expected<Payload, ImageError> {
    auto type = parse_image_data_url(header);
    if (!type) return std::unexpected(ImageError{ImageError::Kind::UnsupportedDataUrl, {}});
    owned.data = std::move(file->data);
    owned.size = file->size;
    return Payload{std::move(*type), owned.data.get(), owned.size};
  });
}

}  // namespace vardelle
