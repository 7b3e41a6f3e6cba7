// The hash of an asset key under a seed. tools/embed_assets builds the asset
// table's perfect hash with it, and the generated table looks keys up with
// it, so both read this one definition.
#pragma once

#include <cstdint>
#include <string_view>

namespace fw {

inline std::uint64_t asset_key_hash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h += 0x9e3779b97f4a7c15ULL;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

}  // namespace fw
