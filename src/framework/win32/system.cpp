// Randomness, SHA-256 and the start-failure message box on Windows.
#include "framework/system.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "framework/builder.hpp"
#include "framework/files.hpp"

namespace fw {

// Fills the span from the system-preferred generator in chunks of at most 0x10000000 bytes, since
// each call takes a ULONG length: a 600 MiB span takes 256, 256 and 88 MiB. An empty span succeeds
// without a call, and the first failed call answers false.
bool fill_random(std::span<std::uint8_t> into) {
  std::size_t got = 0;
  while (got < into.size()) {
    const std::size_t left = into.size() - got;
    const ULONG chunk = left > 0x10000000 ? 0x10000000 : static_cast<ULONG>(left);
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, into.data() + got, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    got += chunk;
  }
  return true;
}

// One provider for the process; BCrypt's algorithm handles may be shared
// between threads.
BCRYPT_ALG_HANDLE sha256_provider() {
  // Opened once, on first use, as a function-local static; a failed open is kept as null and not
  // retried.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{nullptr};
    return opened;
  }();
  return provider;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  const BCRYPT_ALG_HANDLE provider = sha256_provider();
  // Without a provider the digest comes back as it was initialized.
  if (provider == nullptr) return digest;
  // Inputs whose size fits one ULONG are hashed in a single call.
  if (bytes.size() <= 0xFFFFFFFFu) {
    ::BCryptHash(provider, nullptr, 0, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()),
                 digest.data(), static_cast<ULONG>(digest.size()));
    return digest;
  }
  // BCryptHash takes one ULONG length; a longer input goes through a hash object.
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) return digest;
  for (std::size_t done = 0; done < bytes.size();) {
    // Chunks of at most 0x40000000 bytes each stay within a ULONG.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 0x40000000));
    ::BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + done), chunk, 0);
    done += chunk;
  }
  ::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  ::BCryptDestroyHash(hash);
  return digest;
}

void show_start_failure(const std::string& user_text, const std::string& message) {
  // An empty user text falls back to the standard start-failure text; the message follows after a
  // blank line.
  const std::string text =
      (user_text.empty() ? std::string(kStartFailureText) : user_text) + "\n\n" + message;
  // Both texts are converted from UTF-8 to the wide strings MessageBoxW takes, and the box is
  // task-modal.
  const std::wstring title = path_from_utf8(kStartFailureTitle).native();
  ::MessageBoxW(nullptr, path_from_utf8(text).c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace fw
