#!/usr/bin/env bash
# Lint and format check of the three pieces: ESLint and Prettier for web/,
# backend/, shared/, the end-to-end tests in e2e/, the scripts' Node modules and the host's page scripts, clang-format for the native host's C++. Every file is held to the
# format: run the formatter the message names before committing.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/node-env.sh"
status=0

for piece in web backend; do
  (cd "$root/$piece" && npx --no-install eslint --max-warnings=0 .) || { echo "eslint: $piece has problems"; status=1; }
  unformatted=$(cd "$root/$piece" && npx --no-install prettier --list-different . | sed "s#^#$piece/#")
  if [ -n "$unformatted" ]; then
    printf 'prettier: not formatted (run npx prettier --write in %s):\n%s\n' "$piece" "$unformatted"
    status=1
  fi
done

# shared/ holds the rules the page and the backend service both import; it is held to the backend's
# lint rules and format.
(cd "$root" && "$root/backend/node_modules/.bin/eslint" --max-warnings=0 --config backend/eslint.config.js shared) ||
  { echo "eslint: shared has problems"; status=1; }
unformatted=$(cd "$root" && "$root/backend/node_modules/.bin/prettier" --config backend/.prettierrc.json --list-different shared)
if [ -n "$unformatted" ]; then
  printf 'prettier: not formatted (run backend/node_modules/.bin/prettier --config backend/.prettierrc.json --write shared):\n%s\n' "$unformatted"
  status=1
fi

# e2e/ has its own rules and format (e2e/eslint.config.mjs, e2e/.prettierrc.json), run with the front
# end's packages.
(cd "$root" && "$root/web/node_modules/.bin/eslint" --max-warnings=0 --config e2e/eslint.config.mjs e2e) ||
  { echo "eslint: e2e has problems"; status=1; }
unformatted=$(cd "$root" && "$root/web/node_modules/.bin/prettier" --list-different e2e)
if [ -n "$unformatted" ]; then
  printf 'prettier: not formatted (run web/node_modules/.bin/prettier --write e2e):\n%s\n' "$unformatted"
  status=1
fi

# The scripts' own Node modules and their tests (scripts/*.mjs, scripts/tests/): the Node rules of e2e/
# and the backend's format.
(cd "$root" && "$root/web/node_modules/.bin/eslint" --max-warnings=0 --config e2e/eslint.config.mjs scripts) ||
  { echo "eslint: scripts has problems"; status=1; }
unformatted=$(cd "$root" && "$root/backend/node_modules/.bin/prettier" --config backend/.prettierrc.json --list-different 'scripts/**/*.mjs')
if [ -n "$unformatted" ]; then
  printf 'prettier: not formatted (run backend/node_modules/.bin/prettier --config backend/.prettierrc.json --write "scripts/**/*.mjs"):\n%s\n' "$unformatted"
  status=1
fi

# The scripts the host installs in the page (src/framework/page/): their own rules and format
# (eslint.config.mjs and .prettierrc.json there), run with the front end's packages.
(cd "$root" && "$root/web/node_modules/.bin/eslint" --max-warnings=0 --config src/framework/page/eslint.config.mjs src/framework/page) ||
  { echo "eslint: src/framework/page has problems"; status=1; }
unformatted=$(cd "$root" && "$root/web/node_modules/.bin/prettier" --list-different src/framework/page)
if [ -n "$unformatted" ]; then
  printf 'prettier: not formatted (run web/node_modules/.bin/prettier --write src/framework/page):\n%s\n' "$unformatted"
  status=1
fi

cpp_files=$(cd "$root" && git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'tools/*.cpp')
unformatted=""
for file in $cpp_files; do
  clang-format --dry-run --Werror "$root/$file" >/dev/null 2>&1 || unformatted+="$file"$'\n'
done
if [ -n "$unformatted" ]; then
  printf 'clang-format: not formatted (run clang-format -i):\n%s\n' "$unformatted"
  status=1
fi
exit $status
