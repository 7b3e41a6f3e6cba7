// ImageError, the error of the image commands, with its display text.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "database/db_error.hpp"

namespace vardelle {

struct ImageError {
  enum class Kind { Db, Io, Base64, UnsupportedDataUrl, ImageNotFound, ImageTooLarge, PathUnavailable };
  Kind kind;
  std::string text;  // the message after the kind's prefix (the path for ImageNotFound and ImageTooLarge)
  DbError db{};      // for Kind::Db: every failure of the store, told with the database layer's text
};

// A failure of the store, told with the database layer's text.
std::unexpected<ImageError> db_failure(DbError error);

// The text the page receives when an image command fails (the bridge sends it as a JSON string).
std::string display_image_error(const ImageError& error);

}  // namespace vardelle
