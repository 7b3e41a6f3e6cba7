# Sourced by the scripts: puts the Node.js runtime that setup.sh fetched for
# the build first on PATH when the machine's own is missing or too old.
_vardelle_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -x "$_vardelle_root/.tools/node/bin/node" ]; then
  export PATH="$_vardelle_root/.tools/node/bin:$PATH"
fi
unset _vardelle_root
