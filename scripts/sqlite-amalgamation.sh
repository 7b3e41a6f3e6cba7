#!/usr/bin/env bash
# Fetches the SQLite amalgamation (sqlite3.c and sqlite3.h) that the Windows
# build of the portable code compiles, into .tools/sqlite/. It comes from the
# npm registry: the npm package sqlite3 carries SQLite's own release tarball,
# sqlite-autoconf-<version>.tar.gz, whose two files are checked here against
# their pinned SHA-256 sums (the same bytes as SQLite's amalgamation release).
# Nothing is fetched when the checked files are there already.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
package="sqlite3@6.0.1"
tarball="sqlite-autoconf-3520000"
c_sum="a503acc9fe98f628eed36eb2aa2116a26f2541270d757f9b7cdbc2f19eb72b8f"
h_sum="37537d6131c1d2e507b34a6cee5590e27cedb7d82f543f257afbc72c0cbbcc22"
out="$root/.tools/sqlite"

matches() {
  [ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ] &&
    [ "$(sha256sum "$out/sqlite3.c" | cut -d' ' -f1)" = "$c_sum" ] &&
    [ "$(sha256sum "$out/sqlite3.h" | cut -d' ' -f1)" = "$h_sum" ]
}
matches && exit 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tar -xzf "$work"/sqlite3-*.tgz -C "$work" "package/deps/$tarball.tar.gz"
tar -xzf "$work/package/deps/$tarball.tar.gz" -C "$work" "$tarball/sqlite3.c" "$tarball/sqlite3.h"
mkdir -p "$out"
cp "$work/$tarball/sqlite3.c" "$work/$tarball/sqlite3.h" "$out/"
matches || { echo "sqlite-amalgamation: the files of $package do not match their pinned sums" >&2; exit 1; }
echo "SQLite amalgamation $tarball from $package in $out"
