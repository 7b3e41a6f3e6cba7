// Small previews of stored images for the task cards, made once per image
// file and kept in a cache folder (the XDG cache folder joined with the
// identifier, then "previews"), which may be deleted at any time. Previews
// made one way (a recipe) live in that recipe's own folder inside it; a
// preview is named after the image id and the file as it is now (path, size
// and modification time), so a changed file gets a new one. The page loads
// them as app://localhost/__preview/<image id>.
//
// No preview outlives its picture: deleting an image removes its previews,
// clearing the images empties the folder, and a start removes what earlier
// recipes left.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/builder.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

inline constexpr std::string_view kPreviewPath = "/__preview/";
// Twice the card's 160 px square, which crops the picture to fill it: the
// shorter side is what shows. Of a picture longer than 4:1 only the middle
// of the longer side is kept, which bounds a preview's pixels while its
// shorter side keeps what the square shows.
inline constexpr int kPreviewShortSide = 320;
inline constexpr int kPreviewLongSide = 1280;

struct Preview {
  std::vector<std::uint8_t> bytes;
  std::string media_type;
  bool made = false;  // made by this call rather than read from the cache
};

struct PreviewError {
  enum class Kind {
    NotFound,    // no such image row, or its file is missing
    Unreadable,  // the file is not a picture that can be decoded
    Store,       // data.sqlite could not be read
  };
  Kind kind;
  std::string message;
};

std::expected<std::filesystem::path, std::string> preview_folder(const fw::ShellHandle& handle);

// Removes every preview of the image with this id (the cache folder being
// unknown or unwritable is no failure: nothing more can be done about it).
// Called once the image's file is gone, so that a preview being made from
// it meanwhile finds the file gone once kept, and goes too.
void remove_image_previews(const fw::ShellHandle& handle, const std::string& image_id);
// Removes all previews.
void remove_all_previews(const fw::ShellHandle& handle);
// Removes what other recipes left in the folder: one look at its few entries
// on each start, and a removal only after an upgrade changed the recipe.
void remove_other_recipes(const std::filesystem::path& folder);

// The preview of one image file: the cached one when it was made from the
// file as it is now, else a new one (kept in the folder, which is created when
// missing; a preview that cannot be kept is still answered). A format the
// desktop's decoder lacks but the web view shows (WebP) is answered as the
// file itself.
std::expected<Preview, PreviewError> preview_for_file(const std::filesystem::path& folder,
                                                      const std::string& image_id,
                                                      const std::string& file_path);

// The same for the image row with this id.
std::expected<Preview, PreviewError> preview_for_image(const fw::ShellHandle& handle,
                                                       const std::string& image_id);

// The page's request for app://localhost/__preview/<id>.
fw::PageResource preview_resource(const fw::ShellHandle& handle, const std::string& image_id);

}  // namespace vardelle
