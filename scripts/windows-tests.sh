#!/usr/bin/env bash
# The Windows build of the portable code and its test program under Wine:
# cross-builds everything outside src/framework/gtk/ (and src/framework/posix/)
# with MinGW-w64 into build/windows/ (tests/windows/CMakeLists.txt, with the
# Linux build's warnings as errors), then runs portable_tests.exe with Wine in
# a Wine prefix of its own, build/windows/wineprefix, made on the first run.
# Wine runs without a display: the program opens no window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/node-env.sh"
out="$root/build/windows"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine || true)"
[ -n "$wine" ] || { echo "windows-tests: Wine is missing (scripts/setup.sh installs it)" >&2; exit 1; }
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  { echo "windows-tests: MinGW-w64 is missing (scripts/setup.sh installs it)" >&2; exit 1; }

start=$SECONDS
cmake -S "$root/tests/windows" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"$(nproc)"
built=$SECONDS

export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then "$wine" wineboot --init >/dev/null 2>&1; fi
status=0
"$wine" "$out/portable_tests.exe" || status=$?
"$(dirname "$wine")/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
echo "windows-tests: $((built - start))s to build, $((SECONDS - built))s under Wine"
exit "$status"
