#!/usr/bin/env bash
# Checks that no C++ file outside src/framework includes a GLib, GIO, GTK or
# WebKit header, directly or through a framework header that does: the rest of
# the code sees only the framework's own interface, so a second platform is a
# second implementation of src/framework alone. Prints each offending line.
set -uo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root" || exit 2

platform='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](glib|glib-object|glib-unix|gio|gobject|gmodule|gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|JavaScriptCore|libsoup)([/.-][^>"]*)?[>"]'

# Framework headers that bring platform headers in, followed through the
# framework's own includes until no new one turns up.
leaky=()
while IFS= read -r header; do leaky+=("${header#src/}"); done < <(grep -lE "$platform" src/framework/*.hpp 2>/dev/null)
while :; do
  ((${#leaky[@]})) || break
  pattern="#[[:space:]]*include[[:space:]]*\"($(printf '%s|' "${leaky[@]}" | sed 's/|$//; s/\./\\./g'))\""
  added=0
  while IFS= read -r header; do
    name="${header#src/}"
    [[ " ${leaky[*]} " == *" $name "* ]] && continue
    leaky+=("$name")
    added=1
  done < <(grep -lE "$pattern" src/framework/*.hpp 2>/dev/null)
  ((added)) || break
done

# bench/bare_webview.cpp is the first-paint benchmark's baseline: a bare
# WebKitGTK window, platform code by definition, not part of the program.
sources=$(find src tests bench tools \( -path src/framework -o -path bench/bare_webview.cpp \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print | sort)
found=0
# shellcheck disable=SC2086
if grep -nHE "$platform" $sources; then found=1; fi
if ((${#leaky[@]})); then
  pattern="#[[:space:]]*include[[:space:]]*\"($(printf '%s|' "${leaky[@]}" | sed 's/|$//; s/\./\\./g'))\""
  # shellcheck disable=SC2086
  if grep -nHE "$pattern" $sources; then found=1; fi
fi
if ((found)); then
  echo "platform headers outside src/framework (above); only the framework may include GLib, GIO, GTK or WebKit" >&2
  exit 1
fi
echo "no file outside src/framework includes a GLib, GIO, GTK or WebKit header"
