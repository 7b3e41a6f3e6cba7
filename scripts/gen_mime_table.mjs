// Generates the extension -> media type table from mime-db. Where several
// types claim one extension, the first type in mime-db's order wins.
import { readFileSync, writeFileSync } from "node:fs";

const [dbPath, outPath] = process.argv.slice(2);
const db = JSON.parse(readFileSync(dbPath, "utf8"));
const byExt = new Map();
for (const [type, entry] of Object.entries(db)) {
  for (const ext of entry.extensions ?? []) {
    if (!byExt.has(ext)) byExt.set(ext, type);
  }
}
const rows = [...byExt.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
const lines = rows.map(([ext, type]) => `    {${JSON.stringify(ext)}, ${JSON.stringify(type)}},`);
writeFileSync(
  outPath,
  `// Generated from mime-db at build time. Do not edit.
#include "framework/media_types.hpp"

#include <algorithm>
#include <array>

namespace fw {
namespace {
struct Row { std::string_view ext; std::string_view type; };
constexpr std::array<Row, ${rows.length}> kRows{{
${lines.join("\n")}
}};
}  // namespace

std::optional<std::string_view> media_type_for_extension(std::string_view lower_ext) {
  auto it = std::lower_bound(kRows.begin(), kRows.end(), lower_ext,
                             [](const Row& row, std::string_view key) { return row.ext < key; });
  if (it == kRows.end() || it->ext != lower_ext) return std::nullopt;
  return it->type;
}

}  // namespace fw
`,
);
