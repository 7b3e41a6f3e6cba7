/*
 * Encodes three bytes at a time through a table of two symbols per 12-bit value, then writes the
 * padded tail. Decoding ORs four table lookups per group, each placing its symbol's six bits
 * straight into the group's three output bytes, and scans byte by byte only when a lookup flags an
 * invalid symbol. The last group is decoded on its own, where padding, input length and the unused
 * low bits of the last symbol are checked.
 */
#include "images/base64.hpp"

#include <array>
#include <cstring>

namespace vardelle {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = '=';

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr auto kValues = make_values();

// For the fast path: each symbol's bits already in place inside the three
// output bytes of its group (little-endian word); an invalid symbol sets a bit
// above the low 24.
constexpr std::uint32_t kBad = 0x01FFFFFF;
// Worked on "TWFu" (19, 22, 5, 46): byte 0 = 19<<2 | 22>>4 = 77 "M", byte 1 = (22&15)<<4 | 5>>2 =
// 97 "a", byte 2 = (5&3)<<6 | 46 = 110 "n".
template <int Position>
constexpr std::array<std::uint32_t, 256> make_spread() {
  std::array<std::uint32_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const std::uint32_t v = kValues[b];
    if (v == kInvalid) {
      // kBad keeps bit 24 set through any OR, so one compare catches all four symbols.
      table[b] = kBad;
    } else if constexpr (Position == 0) {
      table[b] = v << 2;
    } else if constexpr (Position == 1) {
      table[b] = (v >> 4) | ((v & 0xF) << 12);
    } else if constexpr (Position == 2) {
      table[b] = ((v >> 2) << 8) | ((v & 0x3) << 22);
    } else {
      table[b] = v << 16;
    }
  }
  return table;
}
constexpr auto kSpread0 = make_spread<0>();
constexpr auto kSpread1 = make_spread<1>();
constexpr auto kSpread2 = make_spread<2>();
constexpr auto kSpread3 = make_spread<3>();

// Two output characters for every 12-bit value.
constexpr std::array<char, 8192> make_pairs() {
  std::array<char, 8192> pairs{};
  for (int v = 0; v < 4096; ++v) {
    pairs[2 * v] = kAlphabet[v >> 6];
    pairs[2 * v + 1] = kAlphabet[v & 63];
  }
  return pairs;
}
constexpr auto kPairs = make_pairs();

std::string invalid_symbol(std::size_t offset, std::uint8_t byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

void base64_encode_to(std::span<const std::uint8_t> bytes, char* out) {
  const std::uint8_t* in = bytes.data();
  std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    // For "Man" the group is 0x4D616E: its high half 1238 gives "TW" and its low half 366 gives
    // "Fu".
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(out, &kPairs[2 * (group >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (group & 0xFFF)], 2);
    out += 4;
  }
  // One or two bytes left give two or three symbols, and "=" fills the rest of the group.
  if (n - i == 1) {
    const std::uint32_t group = std::uint32_t{in[i]} << 16;
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = '=';
    out[3] = '=';
  } else if (n - i == 2) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 63];
    out[2] = kAlphabet[(group >> 6) & 63];
    out[3] = '=';
  }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  const std::size_t size = base64_encoded_size(bytes.size());
  text.resize_and_overwrite(size, [&](char* out, std::size_t) {
    base64_encode_to(bytes, out);
    return size;
  });
  return text;
}

std::expected<std::size_t, std::string> base64_decode_to(std::string_view text, std::uint8_t* out) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;

  // A lone trailing symbol that is not even in the alphabet (a stray line
  // break, say) is reported as such rather than as a length problem.
  if (rem == 1 && in[n - 1] != kPad && kValues[in[n - 1]] == kInvalid)
    return std::unexpected(invalid_symbol(n - 1, in[n - 1]));

  // Every complete group but the last, which may carry padding.
  std::size_t body = n - rem;
  // With no partial group the last full group is held back, since it may carry padding; a partial
  // group is the tail as it stands.
  if (rem == 0 && body >= 4) body -= 4;

  std::size_t written = 0;
  for (std::size_t i = 0; i < body; i += 4) {
    const std::uint32_t word =
        kSpread0[in[i]] | kSpread1[in[i + 1]] | kSpread2[in[i + 2]] | kSpread3[in[i + 3]];
    // A flagged word means one of the four symbols is invalid, so the scan always stops within
    // them.
    if (word > 0xFFFFFF) [[unlikely]] {
      for (std::size_t k = i;; ++k) {
        if (kValues[in[k]] == kInvalid) return std::unexpected(invalid_symbol(k, in[k]));
      }
    }
    // The group's symbols are all read before its bytes are stored, so out
    // may trail in the same buffer.
    out[written] = static_cast<std::uint8_t>(word);
    out[written + 1] = static_cast<std::uint8_t>(word >> 8);
    out[written + 2] = static_cast<std::uint8_t>(word >> 16);
    written += 3;
  }

  // The last group: up to four symbols, padding only after the second.
  std::uint8_t morsels[4] = {0, 0, 0, 0};
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = body; k < n; ++k) {
    const std::uint8_t b = in[k];
    if (b == kPad) {
      if (k - body < 2) return std::unexpected(invalid_symbol(k, b));
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    // A symbol after padding is reported at the first pad's offset.
    if (pads > 0) return std::unexpected(invalid_symbol(first_pad, kPad));
    last_symbol = b;
    const std::uint8_t value = kValues[b];
    if (value == kInvalid) return std::unexpected(invalid_symbol(k, b));
    morsels[symbols++] = value;
  }
  // A single tail symbol cannot make a byte: "QUJDR" reports "Invalid input length: 5".
  if (n != 0 && symbols < 2)
    return std::unexpected("Invalid input length: " + std::to_string(body + symbols));
  // Unpadded tails fail here: "QQ" has two symbols and no pads.
  if ((pads + symbols) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  // Two, three or four symbols give one, two or three bytes; only an empty input gives none.
  const std::size_t tail_bytes = symbols * 6 / 8;
  const std::uint32_t tail = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                             (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::uint32_t unused = tail_bytes == 0 ? ~std::uint32_t{0} : ~std::uint32_t{0} >> (tail_bytes * 8);
  // Bits below the decoded bytes must be zero: "QQ==" decodes to "A", while "QR==" leaves the low
  // bit of R (17) set and fails at offset 1.
  if ((tail & unused) != 0) {
    return std::unexpected("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                           std::to_string(body + symbols - 1) + ".");
  }
  for (std::size_t k = 0; k < tail_bytes; ++k)
    out[written++] = static_cast<std::uint8_t>(tail >> (24 - 8 * k));
  return written;
}

}  // namespace vardelle
