#!/usr/bin/env bash
# Runs every test suite against an existing build (needs DISPLAY; see
# with-display.sh). Each suite runs even when an earlier one failed; a suite
# whose files are missing counts as failed, and the integration suites that
# need the built backend service fail instead of skipping when it is absent.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/node-env.sh"
failed=()

suite() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: passed"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

# Runs a suite only when the given file pattern matches; a missing suite is a failure, not a pass.
suite_of() {
  local name=$1 pattern=$2; shift 2
  if compgen -G "$pattern" >/dev/null; then
    suite "$name" "$@"
  else
    echo "=== $name: FAILED (no files match $pattern)"
    failed+=("$name")
  fi
}

export VRD_REQUIRE_BACKEND=1

suite "lint and format" bash "$root/scripts/check-style.sh"
suite "platform headers only in src/framework/gtk" bash "$root/scripts/check-platform-includes.sh" "$root"
suite_of "native unit tests" "$root/build/CTestTestfile.cmake" \
  ctest --test-dir "$root/build" --output-on-failure --timeout 120 --no-tests=error
suite "Windows build of the portable code, its tests under Wine" bash "$root/scripts/windows-tests.sh"
suite_of "script tests" "$root/scripts/tests/*.test.mjs" node --test "$root/scripts/tests/"
suite_of "page script tests" "$root/src/framework/page/*.test.mjs" node --test "$root/src/framework/page/"
suite_of "front-end tests" "$root/web/src/**/*.test.ts*" bash -c "cd '$root/web' && npx vitest run"
suite_of "backend tests" "$root/backend/test/*.test.ts" bash -c "cd '$root/backend' && npm test --silent"
suite_of "browser tests (Chromium)" "$root/web/browser-tests/*.test.mjs" \
  bash -c "cd '$root/web' && node --test --test-concurrency=1 browser-tests/"
suite_of "end-to-end tests (real executable)" "$root/e2e/*.test.mjs" \
  bash -c "cd '$root' && node --test --test-concurrency=1 e2e/"

if ((${#failed[@]})); then
  printf 'failed suites: %s\n' "${failed[*]}"
  exit 1
fi
echo "all suites passed"
