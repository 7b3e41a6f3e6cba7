// Build-time tool: compresses every file of the front end's build output with
// brotli and writes a C++ source holding them in a perfect-hash table.
//
//   embed_assets <dist dir> <out.cpp>
//
// The generated source defines `vardelle::embedded_assets()`, an fw::AssetTable
// whose lookup hashes the key once (64-bit seeded hash), picks one of the
// displacement pairs by the hash, computes the entry index from it and compares
// that one entry's key. The seed and the pairs are searched for here, so the
// program builds nothing at start.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/asset_key_hash.hpp"

namespace {

namespace fs = std::filesystem;

struct Hashes {
  std::uint32_t g, f1, f2;
};
Hashes split(std::uint64_t h) {
  return {static_cast<std::uint32_t>(h >> 42), static_cast<std::uint32_t>((h >> 21) & 0x1fffff),
          static_cast<std::uint32_t>(h & 0x1fffff)};
}

struct Asset {
  std::string key;
  std::vector<std::uint8_t> brotli;
  std::size_t raw_size = 0;
};

struct Table {
  std::uint64_t seed = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::vector<std::size_t> slots;  // slot -> asset index
};

// Compress-hash-displace: buckets of about five keys, the largest placed first.
std::optional<Table> try_seed(const std::vector<Asset>& assets, std::uint64_t seed) {
  const std::size_t n = assets.size();
  const std::size_t buckets = (n + 4) / 5;
  std::vector<Hashes> hashes;
  for (const auto& a : assets) hashes.push_back(split(fw::asset_key_hash(seed, a.key)));
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) members[hashes[i].g % buckets].push_back(i);
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

  Table table{seed, std::vector<std::pair<std::uint32_t, std::uint32_t>>(buckets),
              std::vector<std::size_t>(n, n)};
  std::vector<bool> taken(n, false);
  for (std::size_t b : order) {
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::size_t> spots;
        bool ok = true;
        for (std::size_t i : members[b]) {
          const auto& h = hashes[i];
          const std::size_t slot = (std::uint64_t{d2} + std::uint64_t{h.f1} * d1 + h.f2) % n;
          if (taken[slot] || std::find(spots.begin(), spots.end(), slot) != spots.end()) {
            ok = false;
            break;
          }
          spots.push_back(slot);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < spots.size(); ++k) {
          taken[spots[k]] = true;
          table.slots[spots[k]] = members[b][k];
        }
        table.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return table;
}

std::vector<std::uint8_t> compress(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data())) {
    return {};
  }
  out.resize(size);
  return out;
}

// The page document first, then the rest by key, so the table's order is stable.
bool asset_before(const Asset& a, const Asset& b) {
  const bool ai = a.key == "/index.html", bi = b.key == "/index.html";
  if (ai != bi) return ai;
  return a.key < b.key;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <dist dir> <out.cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path out_path = argv[2];

  std::vector<Asset> assets;
  std::error_code ec;
  if (fs::is_directory(dist, ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream buf;
      buf << in.rdbuf();
      if (!in) {
        std::cerr << "embed_assets: cannot read " << it->path() << "\n";
        return 1;
      }
      const std::string raw = buf.str();
      Asset asset;
      asset.key = "/" + fs::relative(it->path(), dist).generic_string();
      asset.raw_size = raw.size();
      asset.brotli = compress(raw);
      if (asset.brotli.empty() && !raw.empty()) {
        std::cerr << "embed_assets: brotli failed for " << it->path() << "\n";
        return 1;
      }
      assets.push_back(std::move(asset));
    }
  }
  if (ec) {
    std::cerr << "embed_assets: cannot list " << dist << ": " << ec.message() << "\n";
    return 1;
  }
  if (assets.empty()) std::cerr << "embed_assets: warning: no files in " << dist << "\n";
  std::sort(assets.begin(), assets.end(), asset_before);

  std::optional<Table> table;
  for (std::uint64_t seed = 0; !table && seed < 100000; ++seed) table = try_seed(assets, seed);
  if (!table) {
    std::cerr << "embed_assets: no perfect hash found\n";
    return 1;
  }

  std::ostringstream o;
  o << "// Generated by tools/embed_assets from the front end's build output. Do not edit.\n"
       "#include <array>\n#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
       "#include \"framework/asset_key_hash.hpp\"\n#include \"framework/description.hpp\"\n"
       "#include \"app/description.hpp\"\n\nnamespace {\n\n";
  std::size_t stored = 0, raw = 0;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    stored += assets[i].brotli.size();
    raw += assets[i].raw_size;
    o << "// " << assets[i].key << ": " << assets[i].raw_size << " bytes, " << assets[i].brotli.size()
      << " stored\nconstexpr std::uint8_t asset_" << i << "[] = {";
    for (std::size_t k = 0; k < assets[i].brotli.size(); ++k) {
      if (k % 24 == 0) o << "\n";
      o << static_cast<unsigned>(assets[i].brotli[k]) << ",";
    }
    if (assets[i].brotli.empty()) o << "0";
    o << "};\n";
  }
  const std::size_t n = assets.size();
  o << "\n// In the table's order; " << raw << " bytes in all, " << stored << " stored.\n";
  o << "const std::array<fw::AssetEntry, " << n << "> asset_entries = {{\n";
  for (std::size_t i = 0; i < n; ++i) {
    o << "  {" << cpp_string(assets[i].key) << ", std::span<const std::uint8_t>(asset_" << i << ", "
      << assets[i].brotli.size() << ")},\n";
  }
  o << "}};\n\n";
  o << "constexpr std::uint64_t hash_seed = " << table->seed << "ULL;\n";
  o << "constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, " << table->displacements.size()
    << "> displacements = {{";
  for (auto [d1, d2] : table->displacements) o << "{" << d1 << ", " << d2 << "}, ";
  o << "}};\n";
  o << "constexpr std::array<std::uint16_t, " << n << "> slots = {{";
  for (std::size_t s : table->slots) o << s << ", ";
  o << "}};\n\n";
  o << R"(class EmbeddedAssets final : public fw::AssetTable {
 public:
  const fw::AssetEntry* find(std::string_view key) const override {
    if constexpr (slots.empty()) {
      return nullptr;
    } else {
      const std::uint64_t h = fw::asset_key_hash(hash_seed, key);
      const std::uint64_t g = h >> 42, f1 = (h >> 21) & 0x1fffff, f2 = h & 0x1fffff;
      const auto [d1, d2] = displacements[g % displacements.size()];
      const fw::AssetEntry& entry = asset_entries[slots[(d2 + f1 * d1 + f2) % slots.size()]];
      return entry.key == key ? &entry : nullptr;
    }
  }
  std::span<const fw::AssetEntry> entries() const override { return asset_entries; }
};

}  // namespace

namespace vardelle {
const fw::AssetTable& embedded_assets() {
  static const EmbeddedAssets table;
  return table;
}
}  // namespace vardelle
)";

  const std::string text = o.str();
  // Rewrite only on change, so a rebuild of the same front end recompiles nothing.
  {
    std::ifstream old(out_path, std::ios::binary);
    std::stringstream buf;
    buf << old.rdbuf();
    if (old && buf.str() == text) return 0;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::cerr << "embed_assets: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
