// RGBA pixels as a PNG, made for speed rather than size: the clipboard offers
// a copied picture to other programs as PNG, and a picture of 4096 x 4096
// must be ready in a moment, not in the tens of seconds a general encoder
// with its per-row filter search takes on a busy machine.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace fw {

// An 8-bit RGBA PNG of the pixels (width * height * 4 bytes, rows top to
// bottom, red, green, blue, alpha): every row filtered by its difference to
// the row above and deflated at the fastest level, in one IDAT chunk. The
// caller has checked the size against the buffer; fails only when the
// deflater does.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::uint32_t width,
                                                                      std::uint32_t height,
                                                                      std::span<const std::uint8_t> rgba);

}  // namespace fw
