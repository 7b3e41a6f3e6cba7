#!/usr/bin/env bash
# Runs every test suite against an existing build (needs DISPLAY; see
# with-display.sh). Each suite runs even when an earlier one failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/node-env.sh"
failed=()

suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: passed"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

suite "platform headers only in src/framework" bash "$root/scripts/check-platform-includes.sh" "$root"
suite "native unit tests" ctest --test-dir "$root/build" --output-on-failure --timeout 120
suite "script tests" node --test "$root/scripts/tests/"
suite "front-end tests" bash -c "cd '$root/web' && npx vitest run"
if [ -f "$root/backend/package.json" ]; then
  suite "backend tests" bash -c "cd '$root/backend' && npm test --silent"
fi
if compgen -G "$root/web/e2e/*.test.mjs" >/dev/null; then
  suite "browser tests (Chromium)" bash -c "cd '$root/web' && node --test --test-concurrency=1 e2e/"
fi
if compgen -G "$root/e2e/*.test.mjs" >/dev/null; then
  suite "end-to-end tests (real executable)" bash -c "cd '$root' && node --test --test-concurrency=1 e2e/"
fi

if ((${#failed[@]})); then
  printf 'failed suites: %s\n' "${failed[*]}"
  exit 1
fi
echo "all suites passed"
