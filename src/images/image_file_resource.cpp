/*
 * Opens the database for each request, looks up the image's row and reads its file whole, mapping
 * each failure to a status: 503 when the connection or query fails, 404 for no row, an empty path
 * or any read failure but ImageTooLarge, 413 for that. The media type comes from the file name,
 * not the stored type, and the bytes are copied into the response.
 */
#include "images/image_file_resource.hpp"

#include <cstdint>
#include <vector>

#include "database/open_database.hpp"
#include "images/image_commands.hpp"
#include "images/image_files.hpp"
#include "images/image_rows.hpp"

namespace vardelle {

fw::PageResource image_file_resource(const fw::ShellHandle& handle, const std::string& image_id) {
  auto connection = open_database(handle);
  if (!connection) return fw::PageResource::text(503, connection.error().text);
  auto record = select_image(*connection, image_id);
  if (!record) return fw::PageResource::text(503, record.error().text);
  if (!*record || (*record)->file_path.empty())
    return fw::PageResource::text(404, "no stored image has the id " + image_id);
  const std::string& path = (*record)->file_path;
  auto file = read_image_file(path);
  if (!file) {
    return file.error().kind == ImageError::Kind::ImageTooLarge
               ? fw::PageResource::text(413, "image too large: " + path)
               : fw::PageResource::text(404, "image not found: " + path);
  }
  return fw::PageResource{200, std::string(media_type_for_path(path)),
                          std::vector<std::uint8_t>(file->data.get(), file->data.get() + file->size)};
}

}  // namespace vardelle
