#include "images/image_file_resource.hpp"

#include <cstdint>
#include <vector>

#include "database/open_database.hpp"
#include "images/image_commands.hpp"
#include "images/image_files.hpp"
#include "images/image_rows.hpp"

namespace vardelle {
namespace {

fw::PageResource text_answer(unsigned status, const std::string& message) {
  return fw::PageResource{status, "text/plain; charset=utf-8",
                          std::vector<std::uint8_t>(message.begin(), message.end())};
}

}  // namespace

fw::PageResource image_file_resource(const fw::ShellHandle& app, const std::string& image_id) {
  auto connection = open_database(app);
  if (!connection) return text_answer(503, connection.error().text);
  auto record = select_image(*connection, image_id);
  if (!record) return text_answer(503, record.error().text);
  if (!*record || (*record)->file_path.empty())
    return text_answer(404, "no stored image has the id " + image_id);
  const std::string& path = (*record)->file_path;
  auto file = read_image_file(path);
  if (!file) {
    return file.error().kind == ImageError::Kind::ImageTooLarge
               ? text_answer(413, "image too large: " + path)
               : text_answer(404, "image not found: " + path);
  }
  return fw::PageResource{200, std::string(media_type_for_path(path)),
                          std::vector<std::uint8_t>(file->data.get(), file->data.get() + file->size)};
}

}  // namespace vardelle
