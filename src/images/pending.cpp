// Temporary stand-ins until the image workers land.
#include <nlohmann/json.hpp>

#include "images/image_commands.hpp"

namespace vardelle {
namespace {
// Every command function below fails with this one error, of kind PathUnavailable with a fixed
// text, whatever its arguments.
ImageError pending() { return ImageError{ImageError::Kind::PathUnavailable, "image store not built yet"}; }
}  // namespace

// The record writers ignore their argument. A record, present or absent, comes out as the JSON
// literal null, and any list comes out as an empty array.
std::string serialize_image_record(const ImageRecord&) { return "null"; }
std::string image_record_to_json(const ImageRecord&) { return "null"; }
std::string optional_image_record_to_json(const std::optional<ImageRecord>&) { return "null"; }
std::string image_records_to_json(const std::vector<ImageRecord>&) { return "[]"; }
// Reading a request always fails, so a storing command gets this text as its argument error.
std::expected<StoreImageRequest, std::string> deserialize_store_image_request(const nlohmann::json&) {
  return std::unexpected("image store not built yet");
}
// The kind is not consulted: every error reads "path unavailable: " followed by its text.
std::string display_image_error(const ImageError& error) { return "path unavailable: " + error.text; }
// The display text is dumped as a JSON string, so it arrives quoted and escaped. For example, the
// text a"b becomes "path unavailable: a\"b" with its quotes.
std::string serialize_image_error(const ImageError& error) { return nlohmann::json(display_image_error(error)).dump(); }
std::expected<ImageRecord, ImageError> store_image_from_data_url(const fw::ShellHandle&, const StoreImageRequest&) {
  return std::unexpected(pending());
}
std::expected<std::optional<ImageRecord>, ImageError> get_image(const fw::ShellHandle&, const std::string&) {
  return std::unexpected(pending());
}
std::expected<std::vector<ImageRecord>, ImageError> get_all_images(const fw::ShellHandle&) {
  return std::unexpected(pending());
}
std::expected<std::vector<std::string>, ImageError> get_all_image_ids(const fw::ShellHandle&) {
  return std::unexpected(pending());
}
std::expected<void, ImageError> delete_image(const fw::ShellHandle&, const std::string&) { return std::unexpected(pending()); }
std::expected<void, ImageError> clear_images(const fw::ShellHandle&) { return std::unexpected(pending()); }
std::expected<std::string, ImageError> read_image_data_url(const std::string&) { return std::unexpected(pending()); }
std::expected<void, ImageError> set_image_directory(const fw::ShellHandle&, const std::string&) {
  return std::unexpected(pending());
}
std::expected<std::string, ImageError> get_default_image_directory(const fw::ShellHandle&) {
  return std::unexpected(pending());
}
// Returns no folder and shows nothing.
std::optional<std::string> pick_image_directory(const fw::ShellHandle&) { return std::nullopt; }

}  // namespace vardelle
