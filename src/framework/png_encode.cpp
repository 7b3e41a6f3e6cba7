/*
 * Builds an 8-bit RGBA PNG in one growing byte vector: the signature, an IHDR chunk, one IDAT
 * chunk holding the deflated rows, and IEND. For each chunk, open_chunk reserves the length and
 * writes the type, the data is appended in place, and close_chunk fills in the length and appends
 * the CRC, so the two must pair around the chunk's data. Each row gets the Up filter byte and its
 * byte-wise difference from the row above. Deflater then streams those rows straight into the
 * vector behind the IDAT header.
 */
#include "framework/png_encode.hpp"

#include <zlib.h>

#include <array>
#include <cstring>

namespace fw {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t filter_up = 2;

// Big-endian, as PNG stores every integer: 13 becomes 00 00 00 0D.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Appends a chunk's length and type; its data follows, then close_chunk.
std::size_t open_chunk(std::vector<std::uint8_t>& png, const char (&type)[5]) {
  // Returns the chunk's start offset. The four length bytes stay zero until close_chunk, which
  // needs this offset.
  const std::size_t start = png.size();
  png.resize(start + 8);
  std::memcpy(png.data() + start + 4, type, 4);
  return start;
}

void close_chunk(std::vector<std::uint8_t>& png, std::size_t start) {
  const std::size_t length = png.size() - start - 8;
  put_u32(png.data() + start, static_cast<std::uint32_t>(length));
  const std::uint8_t* typed = png.data() + start + 4;
  // The CRC covers the type and the data but not the length, hence the span of length + 4 bytes
  // starting at the type.
  const uLong crc = crc32_z(crc32(0, nullptr, 0), typed, length + 4);
  png.resize(png.size() + 4);
  put_u32(png.data() + png.size() - 4, static_cast<std::uint32_t>(crc));
}

class Deflater {
 public:
  Deflater() : ready_(deflateInit(&stream_, Z_BEST_SPEED) == Z_OK) {}
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  bool ready() const { return ready_; }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  uLong bound(uLong size) { return deflateBound(&stream_, size); }

  // Deflates the input into `out` from `used` on, growing it should the bound not hold.
  bool add(std::vector<std::uint8_t>& out, std::size_t& used, const std::uint8_t* data, std::size_t size,
           int flush) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // The loop keeps going while input is left, or while the output filled up and more may be
    // pending, or until Z_FINISH has produced the stream's end.
    do {
      if (out.size() - used < 64) out.resize(out.size() + out.size() / 4 + 4096);
      // avail_out is a uInt, so each deflate call gets at most 1 GiB of room.
      const std::size_t room = std::min<std::size_t>(out.size() - used, 1u << 30);
      stream_.next_out = out.data() + used;
      stream_.avail_out = static_cast<uInt>(room);
      result = deflate(&stream_, flush);
      used += room - stream_.avail_out;
      if (result == Z_STREAM_ERROR) return false;
    } while (stream_.avail_in > 0 || stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(std::uint32_t width,
                                                                      std::uint32_t height,
                                                                      std::span<const std::uint8_t> rgba) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  Deflater deflater;
  if (!deflater.ready()) return std::unexpected(std::string("the PNG encoder could not start"));
  // Each row is one filter byte plus its pixels: a width of 3 and a height of 2 give (12 + 1) * 2
  // = 26 bytes to deflate.
  const uLong filtered_size = static_cast<uLong>((row_bytes + 1) * height);

  std::vector<std::uint8_t> png;
  png.assign(png_signature.begin(), png_signature.end());

  const std::size_t header = open_chunk(png, "IHDR");
  png.resize(png.size() + 13);
  std::uint8_t* fields = png.data() + header + 8;
  put_u32(fields, width);
  put_u32(fields + 4, height);
  fields[8] = 8;   // bits per channel
  fields[9] = 6;   // colour type: RGBA
  fields[10] = 0;  // deflate
  fields[11] = 0;  // adaptive filtering, one filter byte per row
  fields[12] = 0;  // not interlaced
  close_chunk(png, header);

  const std::size_t data = open_chunk(png, "IDAT");
  std::size_t used = png.size();
  png.resize(used + deflater.bound(filtered_size) + 12);
  std::vector<std::uint8_t> row(1 + row_bytes);
  row[0] = filter_up;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* current = rgba.data() + y * row_bytes;
    std::uint8_t* out = row.data() + 1;
    if (y == 0) {
      std::memcpy(out, current, row_bytes);  // the row above the first one counts as zeros
    } else {
      const std::uint8_t* above = current - row_bytes;
      // Unsigned bytes wrap: 10 under 250 stores 16, and a decoder adds the 250 back modulo 256.
      for (std::size_t i = 0; i < row_bytes; ++i) out[i] = static_cast<std::uint8_t>(current[i] - above[i]);
    }
    if (!deflater.add(png, used, row.data(), row.size(), y + 1 == height ? Z_FINISH : Z_NO_FLUSH)) {
      return std::unexpected(std::string("the PNG encoder failed"));
    }
  }
  // Drops the unused room so that close_chunk measures only the deflated bytes.
  png.resize(used);
  close_chunk(png, data);

  close_chunk(png, open_chunk(png, "IEND"));
  png.shrink_to_fit();  // the bound is room for pixels that would not compress at all
  return png;
}

}  // namespace fw
