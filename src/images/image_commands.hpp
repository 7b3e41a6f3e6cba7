// The image commands' workers: storing from a data URL, reading, listing,
// deleting, and the image folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/list_pages.hpp"
#include "framework/shell_handle.hpp"
#include "images/image_error.hpp"
#include "images/image_record.hpp"

namespace vardelle {

std::expected<ImageRecord, ImageError> store_image_from_data_url(const fw::ShellHandle& handle,
                                                                 const StoreImageRequest& request);
// The same from the image's own bytes, of the given media type (one a data
// URL may name); the request's data URL is not read.
std::expected<ImageRecord, ImageError> store_image_from_bytes(const fw::ShellHandle& handle,
                                                              const StoreImageRequest& request,
                                                              std::string_view media_type,
                                                              std::span<const std::uint8_t> bytes);
// The stored image of this id written again under it, from its own file, as
// storing the same bytes again would (a new file in the chosen folder, the row
// pointed at it). The page need not send bytes the store already holds.
// "image not found: " when there is no such row, or its file is gone or no
// longer holds the bytes the id was made from.
std::expected<ImageRecord, ImageError> store_image_again(const fw::ShellHandle& handle, const std::string& id,
                                                         const StoreImageRequest& request);
std::expected<std::optional<ImageRecord>, ImageError> get_image(const fw::ShellHandle& handle,
                                                                const std::string& id);
std::expected<std::vector<ImageRecord>, ImageError> get_all_images(const fw::ShellHandle& handle);
std::expected<std::vector<std::string>, ImageError> get_all_image_ids(const fw::ShellHandle& handle);
// At most `limit` (at least 1) images' ids and creation times after `after`,
// newest first (list_pages.hpp), so that a long history's images can be gone
// over a page at a time.
std::expected<ListPage<ImageTime>, ImageError> get_image_page(const fw::ShellHandle& handle,
                                                              const std::optional<ListPosition>& after,
                                                              std::int64_t limit);
std::expected<void, ImageError> delete_image(const fw::ShellHandle& handle, const std::string& id);
// Deletes the rows of these ids in one transaction (every one, or, on a
// failure, none), then the files they named: a row never outlives its file.
// An id without a row is passed over.
std::expected<void, ImageError> delete_images(const fw::ShellHandle& handle,
                                              std::span<const std::string> ids);
std::expected<void, ImageError> clear_images(const fw::ShellHandle& handle);
// Files above this size are refused unread: no image comes near it, and its
// data URL would be more than the page could take, while reading it would
// hold the command thread for minutes.
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{512} << 20;
std::expected<std::string, ImageError> read_image_data_url(const std::string& file_path);
// A file's whole bytes, with the same refusals as read_image_data_url.
struct ImageFileBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};
std::expected<ImageFileBytes, ImageError> read_image_file(const std::string& file_path);
std::expected<void, ImageError> set_image_directory(const fw::ShellHandle& handle,
                                                    const std::string& directory);
std::expected<std::string, ImageError> get_default_image_directory(const fw::ShellHandle& handle);
// Blocks its (runtime worker) thread while the picker is open.
std::optional<std::string> pick_image_directory(const fw::ShellHandle& handle);

}  // namespace vardelle
