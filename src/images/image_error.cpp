/*
 * db_failure wraps a database error with empty text. display_image_error puts each kind's label
 * before its text, gives the database layer's own text for Db and a fixed sentence for
 * UnsupportedDataUrl, and falls back to the bare text for a value outside the enum.
 */
#include "images/image_error.hpp"

#include <utility>

namespace vardelle {

std::unexpected<ImageError> db_failure(DbError error) {
  return std::unexpected(ImageError{ImageError::Kind::Db, {}, std::move(error)});
}

std::string display_image_error(const ImageError& error) {
  switch (error.kind) {
    case ImageError::Kind::Db:
      return display_db_error(error.db);
    case ImageError::Kind::Io:
      return "io error: " + error.text;
    case ImageError::Kind::Base64:
      return "base64 error: " + error.text;
    case ImageError::Kind::UnsupportedDataUrl:
      return "unsupported image data URL";
    case ImageError::Kind::ImageNotFound:
      return "image not found: " + error.text;
    case ImageError::Kind::ImageTooLarge:
      return "image too large: " + error.text;
    case ImageError::Kind::PathUnavailable:
      return "path unavailable: " + error.text;
  }
  return error.text;
}

}  // namespace vardelle
