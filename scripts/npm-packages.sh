#!/usr/bin/env bash
# Installs the npm packages of one package folder (web/ or backend/) at exactly
# the versions of its package-lock.json, with `npm ci`, and only when needed:
# node_modules is missing, incomplete, or was installed from another lock file.
#
# A successful install ends by writing the lock file's hash to
# node_modules/.installed-lock. `npm ci` empties node_modules before it
# installs, so an interrupted install leaves no such file behind; and a tree
# with the file is still checked package by package against the lock file.
#
# Usage: npm-packages.sh <folder> [--fresh]   (--fresh: always install anew)
# NPM and NODE name the programs to use (default: the ones on PATH).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir=$1
mode=${2:-}
npm=${NPM:-npm}
node=${NODE:-node}
lock="$dir/package-lock.json"
stamp="$dir/node_modules/.installed-lock"

[ -f "$lock" ] || { echo "npm-packages: $lock is missing" >&2; exit 1; }
want=$(sha256sum "$lock" | cut -d' ' -f1)

why=""
if [ "$mode" = --fresh ]; then
  why="a fresh install was asked for"
elif [ ! -d "$dir/node_modules" ]; then
  why="node_modules is missing"
elif [ ! -f "$stamp" ]; then
  why="node_modules was not installed completely by npm ci"
elif [ "$(cat "$stamp")" != "$want" ]; then
  why="package-lock.json changed since the last install"
elif ! why=$("$node" "$here/node-modules-match.mjs" "$dir"); then
  :
else
  exit 0
fi

echo "Installing the npm packages of $(basename "$dir")/: $why"
(cd "$dir" && "$npm" ci --no-audit --no-fund --loglevel=error)
printf '%s\n' "$want" >"$stamp"
