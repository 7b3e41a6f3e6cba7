/*
 * Makes, caches and removes the small previews that the page asks for. preview_resource looks up
 * the image row through preview_for_image, which hands the file path to preview_for_file. That
 * function builds a cache name from a hash of the image id and a hash of the file's current state.
 * It answers the cached bytes when they are there; otherwise it scales the file and keeps the
 * result through keep. Previews sit under previews/recipe-<n>/<two hex characters>/, and the
 * removal functions find them by the same derived names.
 */
#include "images/image_previews.hpp"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "database/open_database.hpp"
#include "framework/files.hpp"
#include "framework/image_scale.hpp"
#include "framework/path_resolver.hpp"
#include "framework/system.hpp"
#include "images/image_files.hpp"
#include "images/image_rows.hpp"

namespace vardelle {
namespace {

// Raised when the way previews are made changes, so old ones are not reused:
// each recipe keeps its previews in a folder of its own, and a start removes
// the others.
constexpr std::string_view kPreviewRecipe = "2";

using fw::sha256_hex;

// With kPreviewRecipe "2" this is "recipe-2". remove_other_recipes compares each folder entry
// against this name.
std::string recipe_folder_name() { return "recipe-" + std::string(kPreviewRecipe); }

// The file's size and modification time go into the cache name, so a changed file misses the
// cache.
struct FileState {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
};

// Gives nullopt for a path holding a NUL byte, one that cannot be inspected, or anything that is
// not a regular file, such as a folder. Callers treat that as the image being gone.
std::optional<FileState> regular_file_state(const std::string& path) {
  if (!is_usable_path(path)) return std::nullopt;
  const auto info = fw::file_info(fw::path_from_utf8(path));
  if (!info || info->kind != fw::FileKind::Regular) return std::nullopt;
  return FileState{static_cast<std::int64_t>(info->size), info->modified_ns};
}

// A file that cannot be opened, or a read error, gives nullopt. An empty file gives an empty
// vector, which preview_for_file treats as a miss.
std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// True when prefix occurs at byte offset at. The size check keeps memcmp inside the buffer for
// short files.
bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view prefix, std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

// Previews are kept without an extension; their first bytes tell the type.
std::string preview_media_type(const std::vector<std::uint8_t>& bytes) {
  // Bytes that do not start with the PNG signature are taken as JPEG. Only scaled output is ever
  // kept, and WebP originals are never cached, so no other case arises here.
  return starts_with(bytes, "\x89PNG") ? "image/png" : "image/jpeg";
}

// A WebP file starts with "RIFF", then four size bytes, then "WEBP" at offset 8.
bool is_webp(const std::vector<std::uint8_t>& bytes) {
  return starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8);
}

// Writes the preview under a temporary name and renames it into place, so a
// reader never sees half a file. A cache needs no flush to the disk: a
// preview lost in a crash is made again.
bool keep(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes) {
  // The process id plus this counter give each temporary name its own value across threads and
  // across processes sharing the cache.
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  // The error is dropped: a folder that could not be made shows up as create_new failing.
  std::filesystem::create_directories(target.parent_path(), ec);
  const std::filesystem::path temp =
      target.parent_path() /
      (".making-" + std::to_string(fw::current_process_id()) + "-" + std::to_string(counter++));
  auto file = fw::WriteFile::create_new(temp);
  if (!file) return false;
  const bool written = file->write_all(bytes).has_value();
  const bool closed = file->close().has_value();
  // On any failure the temporary file is removed, so no ".making-" leftover stays. The caller
  // still answers the scaled bytes, just uncached.
  if (!written || !closed || !fw::replace_file(temp, target)) {
    fw::remove_file(temp);
    return false;
  }
  return true;
}

// Takes the first 32 hex characters of the id's SHA-256. Every key then has the same length and
// holds only file-name-friendly characters, whatever the id contains.
std::string id_key_of(const std::string& image_id) { return sha256_hex(image_id).substr(0, 32); }

// The folder that holds this image's previews, among a 256th of the others.
std::filesystem::path shard_of(const std::filesystem::path& folder, const std::string& id_key) {
  // The key's first two hex characters pick one of 256 subfolders. For example, a key starting
  // "ab" lands in recipe-2/ab.
  return folder / recipe_folder_name() / id_key.substr(0, 2);
}

// Removes the previews of this image but `kept`.
void remove_previews_of(const std::filesystem::path& shard, const std::string& id_key,
                        const std::filesystem::path& kept = {}) {
  std::error_code ec;
  // A missing shard ends the iteration at once through ec. Removing the previews of an image that
  // never had one therefore does nothing.
  for (const auto& entry : std::filesystem::directory_iterator(shard, ec)) {
    const std::string name = fw::path_to_utf8(entry.path().filename());
    // Keys all share one length, so the trailing "-" makes the prefix match exact. The kept path
    // lets a new preview survive while its older siblings go.
    if (name.starts_with(id_key + "-") && entry.path() != kept) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

std::expected<std::filesystem::path, std::string> preview_folder(const fw::ShellHandle& handle) {
  auto cache = handle.path().app_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  return *cache / "previews";
}

void remove_image_previews(const fw::ShellHandle& handle, const std::string& image_id) {
  const auto folder = preview_folder(handle);
  // With no cache folder there is nothing to remove, so the failure is dropped.
  if (!folder) return;
  const std::string id_key = id_key_of(image_id);
  remove_previews_of(shard_of(*folder, id_key), id_key);
}

void remove_all_previews(const fw::ShellHandle& handle) {
  std::error_code ec;
  // Removes the whole previews folder, every recipe included; errors are ignored.
  if (auto folder = preview_folder(handle)) std::filesystem::remove_all(*folder, ec);
}

void remove_other_recipes(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> others;
  // Entries are collected first and removed afterwards, so the folder is not changed while it is
  // being iterated.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // Every entry except the current recipe folder goes, plain files included.
    if (entry.path().filename() != recipe_folder_name()) others.push_back(entry.path());
  }
  for (const auto& other : others) std::filesystem::remove_all(other, ec);
}

std::expected<Preview, PreviewError> preview_for_file(const std::filesystem::path& folder,
                                                      const std::string& image_id,
                                                      const std::string& file_path) {
  const auto state = regular_file_state(file_path);
  if (!state)
    return std::unexpected(PreviewError{PreviewError::Kind::NotFound, "image not found: " + file_path});

  const std::string id_key = id_key_of(image_id);
  // NUL separators keep the fields apart, so no path-and-size pair can read as another one. Paths
  // that themselves contain a NUL were already refused by regular_file_state.
  std::string state_text = file_path;
  state_text += '\0' + std::to_string(state->size) + '\0' + std::to_string(state->modified_ns) + '\0' +
                std::to_string(kPreviewShortSide) + '\0' + std::string(kPreviewRecipe);
  const std::filesystem::path shard = shard_of(folder, id_key);
  // The name is "<id key>-<state hash prefix>". The same image with a changed file gets a new
  // name, and the old preview is removed once the new one is kept.
  const std::filesystem::path cached = shard / (id_key + "-" + sha256_hex(state_text).substr(0, 32));

  // An empty cached file counts as a miss, and the preview is made again.
  if (auto bytes = read_file(cached); bytes && !bytes->empty()) {
    std::string type = preview_media_type(*bytes);
    return Preview{std::move(*bytes), std::move(type), false};
  }

  auto scaled = fw::scale_image_file(file_path, kPreviewShortSide, kPreviewLongSide);
  if (!scaled) {
    // For a format the decoder does not know, a WebP original is answered as it is, uncached and
    // with made false. Any other unknown format is Unreadable.
    if (scaled.error().kind == fw::ScaleError::Kind::UnknownFormat) {
      auto original = read_file(fw::path_from_utf8(file_path));
      if (original && is_webp(*original)) return Preview{std::move(*original), "image/webp", false};
      return std::unexpected(PreviewError{PreviewError::Kind::Unreadable,
                                          "the image " + file_path + " is not a picture in a known format"});
    }
    return std::unexpected(
        PreviewError{PreviewError::Kind::Unreadable,
                     "the image " + file_path + " could not be read: " + scaled.error().message});
  }
  // The older previews of this image go only once the new one is in place. If keep fails they
  // stay, and the scaled bytes are still answered.
  if (keep(cached, scaled->bytes)) {
    remove_previews_of(shard, id_key, cached);
    // The picture may have been deleted while its preview was made: deleting
    // removes the file before the previews, so a preview kept after that
    // removal finds the file gone here and goes too.
    if (!regular_file_state(file_path)) remove_previews_of(shard, id_key);
  }
  return Preview{std::move(scaled->bytes), std::move(scaled->media_type), true};
}

std::expected<Preview, PreviewError> preview_for_image(const fw::ShellHandle& handle,
                                                       const std::string& image_id) {
  auto connection = open_database(handle);
  // Database failures and a missing cache folder all become Store errors.
  if (!connection) return std::unexpected(PreviewError{PreviewError::Kind::Store, connection.error().text});
  auto record = select_image(*connection, image_id);
  if (!record) return std::unexpected(PreviewError{PreviewError::Kind::Store, record.error().text});
  // A missing row and a row with an empty file path both count as NotFound.
  if (!*record || (*record)->file_path.empty()) {
    return std::unexpected(
        PreviewError{PreviewError::Kind::NotFound, "no stored image has the id " + image_id});
  }
  auto folder = preview_folder(handle);
  if (!folder) return std::unexpected(PreviewError{PreviewError::Kind::Store, folder.error()});
  return preview_for_file(*folder, image_id, (*record)->file_path);
}

fw::PageResource preview_resource(const fw::ShellHandle& handle, const std::string& image_id) {
  auto preview = preview_for_image(handle, image_id);
  if (preview) return fw::PageResource{200, std::move(preview->media_type), std::move(preview->bytes)};
  const PreviewError& error = preview.error();
  // NotFound maps to 404, Unreadable to 422, and Store (database or cache folder) to 503.
  const unsigned status = error.kind == PreviewError::Kind::NotFound     ? 404
                          : error.kind == PreviewError::Kind::Unreadable ? 422
                                                                         : 503;
  return fw::PageResource::text(status, error.message);
}

}  // namespace vardelle
