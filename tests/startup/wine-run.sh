#!/bin/sh
# wine-run.sh <prefix> <wine64> <program> [arguments...]
# Runs a Windows program of the tests under wine64 in the test prefix, for at
# most 100 s, and ends with its status. Without a display a window fails at
# once instead of waiting. Wine's error lines stay in (a missing DLL, a prefix
# or server failure), and when nothing at all was printed, a last line gives
# wine64's status: a program that wine could not start says nothing itself.
# wine64 starts without address randomisation (setarch -R), which keeps its
# heap off the fixed addresses it maps (see tests/startup/CMakeLists.txt).
prefix=$1
wine64=$2
shift 2
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix"
export WINEDEBUG=-all,err+all
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"

kept=$(mktemp -d) || exit 1
trap 'rm -rf "$kept"' EXIT
# Standard error joins standard output so that tee sees both as they come.
{
  timeout -k 5 100 setarch -R "$wine64" "$@" 2>&1
  echo $? >"$kept/status"
} | tee "$kept/output"
status=$(cat "$kept/status" 2>/dev/null)
if [ -z "$status" ]; then
  echo "wine-run.sh: $wine64 was stopped before it ended" >&2
  exit 1
fi
if [ ! -s "$kept/output" ]; then
  echo "wine-run.sh: $1 printed nothing; $wine64 ended with status $status" >&2
fi
exit "$status"
