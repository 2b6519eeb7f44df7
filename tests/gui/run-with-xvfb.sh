#!/usr/bin/env bash
# Runs a program on a private X server of its own. CTest runs the GUI tests in
# parallel, and some of them move the pointer: each test process gets its own
# display, so no two share a pointer or a keyboard focus.
set -uo pipefail

fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo"' EXIT

display=""
read -r -t 30 display <"$fifo" || true
if [ -z "$display" ]; then
    echo "run-with-xvfb: Xvfb did not start" >&2
    exit 1
fi

DISPLAY=":$display" "$@"
