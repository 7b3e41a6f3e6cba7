/*
 * Formats the SHA-256 digest as lowercase hexadecimal, two digits per byte, high nibble first: the
 * byte 0x0F gives "0f".
 */
#include "framework/system.hpp"

namespace fw {

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const Sha256Digest digest = sha256(bytes);
  std::string hex(2 * digest.size(), '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace fw
