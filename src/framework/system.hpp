// The system services beside the files that the portable code needs:
// randomness and SHA-256. Each system gives them in its folder:
// posix/system.cpp (getrandom, OpenSSL's EVP) and win32/system.cpp
// (BCryptGenRandom, BCryptHash; and there the start-failure message box of
// builder.hpp, since a Windows GUI program has no standard error).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fw {

// Fills the buffer from the system's cryptographic randomness; false when
// the system has none to give.
bool fill_random(std::span<std::uint8_t> into);

using Sha256Digest = std::array<std::uint8_t, 32>;
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lowercase hexadecimal digits, in digest order.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
inline std::string sha256_hex(std::string_view text) {
  return sha256_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace fw
