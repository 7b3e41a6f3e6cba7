// The clipboard's PNG: a valid file (signature, chunk order, every CRC) whose
// pixels, inflated and unfiltered, are exactly the RGBA pixels given.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/png_encode.hpp"

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// Splits the file into its chunks, checking the signature and each CRC.
std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& png) {
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(png.size() >= 8 && std::equal(signature.begin(), signature.end(), png.begin()));
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(png, at);
    EXPECT_LE(at + 12 + length, png.size());
    if (at + 12 + length > png.size()) break;
    const std::uint8_t* typed = png.data() + at + 4;
    EXPECT_EQ(be32(png, at + 8 + length), crc32(0, typed, length + 4))
        << "the CRC of chunk " << chunks.size();
    chunks.push_back(
        {std::string(typed, typed + 4), std::vector<std::uint8_t>(typed + 4, typed + 4 + length)});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "nothing follows the last chunk";
  return chunks;
}

// The pixels a decoder reads back: the image data inflated, each row unfiltered by its filter byte.
std::vector<std::uint8_t> decoded_pixels(const std::vector<std::uint8_t>& idat, std::uint32_t width,
                                         std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::vector<std::uint8_t> raw((row_bytes + 1) * height + 1);
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_size, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(raw_size, (row_bytes + 1) * height);
  std::vector<std::uint8_t> pixels(row_bytes * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = raw.data() + y * (row_bytes + 1);
    const std::uint8_t filter = row[0];
    EXPECT_TRUE(filter <= 2) << "row " << y << " uses filter " << int(filter);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const std::uint8_t left = i >= 4 ? pixels[y * row_bytes + i - 4] : 0;
      const std::uint8_t above = y > 0 ? pixels[(y - 1) * row_bytes + i] : 0;
      const std::uint8_t predicted = filter == 1 ? left : filter == 2 ? above : 0;
      pixels[y * row_bytes + i] = static_cast<std::uint8_t>(row[1 + i] + predicted);
    }
  }
  return pixels;
}

TEST(PngEncode, WritesAValidRgbaPngOfExactlyThePixels) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
  };
  const std::vector<Case> cases = {
      {"one pixel", 1, 1},
      {"one row", 7, 1},
      {"one column", 1, 9},
      {"a wider than tall picture", 33, 5},
      {"rows that barely compress", 300, 200},
  };
  std::uint32_t seed = 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Noise with every alpha value, and rows that differ from the row above in both directions.
    std::vector<std::uint8_t> rgba(std::size_t{c.width} * c.height * 4);
    for (auto& byte : rgba) {
      seed = seed * 1103515245 + 12345;
      byte = static_cast<std::uint8_t>(seed >> 16);
    }
    auto png = fw::encode_png_rgba(c.width, c.height, rgba);
    ASSERT_TRUE(png.has_value()) << png.error();
    const auto chunks = chunks_of(*png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_TRUE(chunks[2].data.empty());
    const auto& header = chunks[0].data;
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(be32(header, 0), c.width);
    EXPECT_EQ(be32(header, 4), c.height);
    // 8 bits per channel, RGBA, deflate, standard filtering, not interlaced.
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin() + 8, header.end()),
              (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
    EXPECT_EQ(decoded_pixels(chunks[1].data, c.width, c.height), rgba);
  }
}

TEST(PngEncode, ASmoothPictureComesOutSmall) {
  // A vertical gradient: every row but the first is the row above plus one.
  const std::uint32_t width = 512, height = 512;
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width * 4; ++x) rgba[y * width * 4 + x] = static_cast<std::uint8_t>(x + y);
  }
  auto png = fw::encode_png_rgba(width, height, rgba);
  ASSERT_TRUE(png.has_value()) << png.error();
  EXPECT_LT(png->size(), rgba.size() / 50);
  const auto chunks = chunks_of(*png);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(decoded_pixels(chunks[1].data, width, height), rgba);
}

}  // namespace
