// Checks that <folder>/node_modules holds every package its package-lock.json
// lists, at the locked version. Optional packages (those for other platforms)
// may be absent. Exits 0 when it does; otherwise prints the first difference
// and exits 1.
import { readFileSync } from "node:fs";
import path from "node:path";

const dir = process.argv[2];
const lock = JSON.parse(readFileSync(path.join(dir, "package-lock.json"), "utf8"));

function mismatch() {
  for (const [where, entry] of Object.entries(lock.packages ?? {})) {
    if (where === "" || !where.includes("node_modules/")) continue;
    let manifest;
    try {
      manifest = JSON.parse(readFileSync(path.join(dir, where, "package.json"), "utf8"));
    } catch {
      if (entry.optional) continue;
      return `${where} is missing`;
    }
    if (!entry.link && entry.version !== undefined && manifest.version !== entry.version) {
      return `${where} is at ${manifest.version}, the lock file has ${entry.version}`;
    }
  }
  return null;
}

const found = mismatch();
if (found) {
  process.stdout.write(found);
  process.exit(1);
}
