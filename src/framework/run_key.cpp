/*
 * Returns the value of the named environment variable when it passes is_usable_key. Otherwise it
 * writes 16 bytes from fill_random as hexadecimal, high nibble first, so the byte 0xA7 becomes
 * "a7". It throws std::runtime_error when no randomness is available.
 */
#include "framework/run_key.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "framework/system.hpp"

namespace fw {

namespace {

bool is_usable_key(std::string_view key) {
  return key.size() >= 16 && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

}  // namespace

std::string make_run_key(const char* fixed_variable) {
  if (const char* fixed = std::getenv(fixed_variable); fixed && is_usable_key(fixed)) return fixed;
  std::uint8_t bytes[16];
  if (!fill_random(bytes)) throw std::runtime_error("no random bytes for a run key");
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (std::uint8_t b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 0xF];
  }
  return key;
}

}  // namespace fw
