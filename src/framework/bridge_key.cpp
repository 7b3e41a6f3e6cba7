#include "framework/bridge_key.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace fw {

namespace {

bool is_usable_key(std::string_view key) {
  return key.size() >= 16 && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

}  // namespace

std::string make_bridge_key() {
  if (const char* fixed = std::getenv("VARDELLE_BRIDGE_KEY"); fixed && is_usable_key(fixed)) return fixed;
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("no random bytes for the bridge key");
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 0xF];
  }
  return key;
}

std::string with_bridge_key(std::string_view script, std::string_view key) {
  std::string out(script);
  for (std::size_t at = out.find(bridge_key_placeholder); at != std::string::npos;
       at = out.find(bridge_key_placeholder, at + key.size())) {
    out.replace(at, bridge_key_placeholder.size(), key);
  }
  return out;
}

}  // namespace fw
