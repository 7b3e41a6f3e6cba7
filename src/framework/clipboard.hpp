// The clipboard plugin: its image write, fed by the page through the image
// resource ("plugin:image|new" then "plugin:clipboard-manager|write_image").
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace fw {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// Checks a page-supplied size against the buffer before anything reads it.
std::expected<void, std::string> validate_rgba(std::uint64_t width, std::uint64_t height,
                                               std::uint64_t buffer_len);

class ClipboardPlugin {
 public:
  virtual ~ClipboardPlugin() = default;
  virtual std::expected<void, std::string> write_image(const RgbaImage& image) = 0;
};

}  // namespace fw
