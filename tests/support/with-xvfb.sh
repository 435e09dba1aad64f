#!/bin/bash
# Runs a command on a private X server: an Xvfb of its own, on the first
# free display, 1280 x 800 at 24 bits, reachable only through its local
# socket. Qt draws through xcb there, so a window is put on screen as the
# player's would be and what the server shows can be grabbed. The command's
# exit status is passed on; the server ends with it.
#
#   tests/support/with-xvfb.sh <program> [arguments...]
set -eu

fifo=$(mktemp -u "${TMPDIR:-/tmp}/velmora-xvfb.XXXXXX")
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

display=
read -r -t 30 display <"$fifo" || true
if [ -z "$display" ]; then
  echo "with-xvfb: the X server did not start" >&2
  exit 1
fi

status=0
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
