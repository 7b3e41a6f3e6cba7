#!/usr/bin/env bash
# The second command of the README: install, build and run every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec bash "$root/scripts/with-display.sh" bash "$root/scripts/run-tests.sh"
