#!/usr/bin/env bash
# Checks that no C++ file outside src/framework/gtk includes a GLib, GIO, GTK or
# WebKit header, or one of that folder's own headers (which bring those in):
# the rest of the code, the framework's portable part included, sees only the
# framework's own interface, so a second platform is a second folder beside
# src/framework/gtk (platform.hpp lists what it implements). Prints each
# offending line.
set -uo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root" || exit 2

platform='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](glib|glib-object|glib-unix|gio|gobject|gmodule|gtk|gdk|gdk-pixbuf|webkit2|webkit|jsc|JavaScriptCore|libsoup)([/.-][^>"]*)?[>"]'
platform_folder='^[[:space:]]*#[[:space:]]*include[[:space:]]*"framework/gtk/'

# bench/bare_webview.cpp is the first-paint benchmark's baseline: a bare
# WebKitGTK window, platform code by definition, not part of the program.
sources=$(find src tests bench tools \( -path src/framework/gtk -o -path bench/bare_webview.cpp \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print | sort)
found=0
# shellcheck disable=SC2086
if grep -nHE "$platform" $sources; then found=1; fi
# shellcheck disable=SC2086
if grep -nHE "$platform_folder" $sources; then found=1; fi
if ((found)); then
  echo "platform headers outside src/framework/gtk (above); only the platform's folder may include GLib, GIO, GTK or WebKit" >&2
  exit 1
fi
echo "no file outside src/framework/gtk includes a GLib, GIO, GTK or WebKit header"
