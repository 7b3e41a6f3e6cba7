// The program's version is written in web/package.json; the build reads it
// from there for the application description and the page. The backend's
// package is shipped inside the program, so its version must follow.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const versionOf = (folder) =>
  JSON.parse(readFileSync(path.join(root, folder, "package.json"), "utf8")).version;

test("the backend package carries the program's version", () => {
  assert.match(versionOf("web"), /^\d+\.\d+\.\d+$/);
  assert.equal(versionOf("backend"), versionOf("web"));
});
