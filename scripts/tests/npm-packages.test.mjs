// When scripts/npm-packages.sh installs a package folder's npm packages and when
// it leaves them alone. `npm` is replaced by a stand-in that logs each call and
// lays out node_modules from the lock file the way `npm ci` does (emptying it
// first, optional packages left out), so no registry is needed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "npm-packages.sh");

const FAKE_NPM = `#!/usr/bin/env node
const fs = require("node:fs");
const path = require("node:path");
fs.appendFileSync(process.env.NPM_LOG, process.argv.slice(2).join(" ") + "\\n");
fs.rmSync("node_modules", { recursive: true, force: true });
const lock = JSON.parse(fs.readFileSync("package-lock.json", "utf8"));
for (const [where, entry] of Object.entries(lock.packages)) {
  if (where === "" || entry.optional) continue;
  fs.mkdirSync(where, { recursive: true });
  fs.writeFileSync(path.join(where, "package.json"), JSON.stringify({ version: entry.version }));
  if (process.env.NPM_FAIL) process.exit(1);
}
`;

const LOCK = {
  name: "fixture",
  lockfileVersion: 3,
  packages: {
    "": { name: "fixture" },
    "node_modules/a": { version: "1.0.0" },
    "node_modules/@scope/b": { version: "2.0.0" },
    "node_modules/a/node_modules/c": { version: "3.0.0" },
    "node_modules/other-platform": { version: "1.0.0", optional: true },
  },
};

/** A package folder with the fixture lock file, and the stand-in npm. */
function packageFolder(t) {
  const root = mkdtempSync(path.join(tmpdir(), "npm-packages-"));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  const dir = path.join(root, "pkg");
  mkdirSync(dir);
  writeFileSync(path.join(dir, "package-lock.json"), JSON.stringify(LOCK, null, 2));
  const npm = path.join(root, "npm");
  writeFileSync(npm, FAKE_NPM, { mode: 0o755 });
  const log = path.join(root, "npm.log");
  writeFileSync(log, "");
  const run = (args = [], env = {}) =>
    spawnSync("bash", [script, dir, ...args], {
      env: { ...process.env, NPM: npm, NPM_LOG: log, ...env },
      encoding: "utf8",
    });
  const calls = () => readFileSync(log, "utf8").split("\n").filter(Boolean);
  return { dir, run, calls, file: (where) => path.join(dir, where) };
}

function install(folder) {
  const result = folder.run();
  assert.equal(result.status, 0, result.stderr);
}

test("installs with npm ci when node_modules is missing, then leaves an unchanged tree alone", (t) => {
  const folder = packageFolder(t);
  install(folder);
  assert.deepEqual(folder.calls(), ["ci --no-audit --no-fund --loglevel=error"]);
  assert.ok(existsSync(folder.file("node_modules/a/node_modules/c/package.json")));
  install(folder);
  install(folder);
  assert.equal(folder.calls().length, 1, "no install on the second and third runs");
});

test("installs again whenever the tree no longer matches the lock file", async (t) => {
  const changes = {
    "the lock file changed": (f) => {
      const lock = structuredClone(LOCK);
      lock.packages["node_modules/a"].version = "1.1.0";
      writeFileSync(f.file("package-lock.json"), JSON.stringify(lock));
    },
    "the stamp of a finished install is gone": (f) => rmSync(f.file("node_modules/.installed-lock")),
    "node_modules was removed": (f) => rmSync(f.file("node_modules"), { recursive: true }),
    "a package was removed": (f) => rmSync(f.file("node_modules/@scope/b"), { recursive: true }),
    "a nested package was removed": (f) =>
      rmSync(f.file("node_modules/a/node_modules/c"), { recursive: true }),
    "a package is at another version": (f) =>
      writeFileSync(f.file("node_modules/a/package.json"), JSON.stringify({ version: "0.9.0" })),
  };
  for (const [name, change] of Object.entries(changes)) {
    await t.test(name, (t) => {
      const folder = packageFolder(t);
      install(folder);
      change(folder);
      install(folder);
      assert.equal(folder.calls().length, 2);
    });
  }
});

test("--fresh installs even an up-to-date tree", (t) => {
  const folder = packageFolder(t);
  install(folder);
  assert.equal(folder.run(["--fresh"]).status, 0);
  assert.equal(folder.calls().length, 2);
});

test("a failed npm ci fails the script and leaves no stamp, so the next run installs again", (t) => {
  const folder = packageFolder(t);
  const failed = folder.run([], { NPM_FAIL: "1" });
  assert.notEqual(failed.status, 0);
  assert.equal(existsSync(folder.file("node_modules/.installed-lock")), false);
  install(folder);
  assert.equal(folder.calls().length, 2);
});
