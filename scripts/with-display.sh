#!/usr/bin/env bash
# Runs a command under a private Xvfb display and D-Bus session bus.
set -euo pipefail
display_num=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X${display_num}" ] || [ -e "/tmp/.X${display_num}-lock" ]; do
  display_num=$((display_num + 1))
done
Xvfb ":${display_num}" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display_num}" ] && break
  sleep 0.1
done
export DISPLAY=":${display_num}"
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
dbus-run-session -- "$@"
