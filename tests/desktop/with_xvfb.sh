#!/bin/bash
# Runs a command on a private Xvfb display of its own (picked by the server,
# so suites running at once never share one). Exits 77, which ctest counts
# as skipped, when no X server can be started here.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIP: Xvfb is not installed (Debian package xvfb)" >&2
  exit 77
fi
workdir=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$workdir"' EXIT
mkfifo "$workdir/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$workdir/displayfd" \
  >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
# The server writes its display number once it accepts clients.
display=""
if ! read -r -t 30 display <"$workdir/displayfd" || [ -z "$display" ]; then
  echo "SKIP: Xvfb could not start here:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 77
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
"$@"
