// The clipboard plugin: its image write, fed by the page through the image
// resource ("plugin:image|new" then "plugin:clipboard-manager|write_image"),
// and its image read, which the host's paste uses (gtk/image_paste.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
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

// An image as the clipboard holds it: encoded bytes and their media type.
struct ClipboardImage {
  std::string media_type;
  std::vector<std::uint8_t> bytes;
};

class ClipboardPlugin {
 public:
  virtual ~ClipboardPlugin() = default;
  virtual std::expected<void, std::string> write_image(const RgbaImage& image) = 0;
  // Reads the image the clipboard offers, if any: PNG bytes as they are when
  // the clipboard offers "image/png", else the offered picture encoded as PNG.
  // `done` runs later on the UI thread, with nothing when no image is offered
  // or it could not be read. Called on the UI thread.
  virtual void read_image(std::function<void(std::optional<ClipboardImage>)> done) = 0;
};

}  // namespace fw
