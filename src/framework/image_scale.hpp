// Scaling a stored picture down for display: decoding, scaling and encoding
// with the desktop's image library, off the UI thread (any thread may call).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace fw {

struct ScaledImage {
  std::vector<std::uint8_t> bytes;
  std::string media_type;  // "image/jpeg" for opaque pictures, "image/png" for those with transparency
  int width = 0;
  int height = 0;
};

struct ScaleError {
  enum class Kind {
    UnknownFormat,  // the library has no decoder for the file's format
    Unreadable,     // missing, not a file, or its bytes do not decode
    Encode,         // the scaled picture could not be written
  };
  Kind kind;
  std::string message;
};

// Decodes the file, scales it so that its shorter side is at most
// `short_side` pixels (never enlarging; the aspect ratio is kept; embedded
// orientation applied), keeps the middle `long_side` pixels of the longer
// side when it is longer than that, and encodes the result. A panorama thus
// keeps the pixels its middle needs rather than shrinking to a few rows.
std::expected<ScaledImage, ScaleError> scale_image_file(const std::string& path, int short_side,
                                                        int long_side);

}  // namespace fw
