// Randomness and SHA-256 on Linux.
#include "framework/system.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>

namespace fw {

bool fill_random(std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    // getrandom may return fewer bytes than asked, so the loop continues after them and retries on
    // EINTR.
    const ssize_t n = ::getrandom(into.data() + got, into.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // Computes a one-shot digest of the whole span into the 32-byte array.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace fw
