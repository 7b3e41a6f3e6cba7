#!/usr/bin/env bash
# The second command of the README: install, build and run every test. The npm
# packages are always installed anew from the lock files, so the tests never
# run on a tree left over from an earlier install.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh" --fresh
bash "$root/scripts/build.sh"
exec bash "$root/scripts/with-display.sh" bash "$root/scripts/run-tests.sh"
