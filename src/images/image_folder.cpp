/*
 * Works out, stores and picks the folder that stored images go to. The default is built from the
 * shell's Pictures path, a chosen folder is saved as the imageDirectory setting, and a folder
 * picked in a dialog is handed back as UTF-8 text.
 */
#include "images/image_folder.hpp"

#include "database/open_database.hpp"
#include "database/settings_rows.hpp"
#include "framework/dialog.hpp"
#include "framework/files.hpp"
#include "framework/path_resolver.hpp"
#include "images/data_url.hpp"
#include "images/image_commands.hpp"
#include "lib/utf8_text.hpp"

namespace vardelle {

std::expected<std::filesystem::path, ImageError> default_image_directory(const fw::ShellHandle& handle) {
  auto pictures = handle.path().picture_dir();
  if (!pictures)
    return std::unexpected(ImageError{ImageError::Kind::PathUnavailable, std::move(pictures.error())});
  return *pictures / "Vardelle";
}

std::expected<std::string, ImageError> get_default_image_directory(const fw::ShellHandle& handle) {
  auto folder = default_image_directory(handle);
  if (!folder) return std::unexpected(folder.error());
  return lossy_utf8(fw::path_to_utf8(*folder));
}

std::expected<void, ImageError> set_image_directory(const fw::ShellHandle& handle,
                                                    const std::string& directory) {
  auto connection = open_database(handle);
  if (!connection) return db_failure(std::move(connection.error()));
  // The folder goes in as a JSON string under the imageDirectory key and is neither checked nor
  // created. A failure to open the database and a failure to write both become an ImageError
  // through db_failure.
  if (auto written = write_setting(*connection, "imageDirectory", nlohmann::json(directory)); !written) {
    return db_failure(std::move(written.error()));
  }
  return {};
}

std::optional<std::string> pick_image_directory(const fw::ShellHandle& handle) {
  auto folder = handle.dialog().pick_folder();
  // When the dialog gives back no folder the result is nullopt. A folder it does give passes
  // through lossy_utf8, as the default folder does.
  if (!folder) return std::nullopt;
  return lossy_utf8(*folder);
}

}  // namespace vardelle
