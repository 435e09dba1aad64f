#!/bin/sh
# wine-run.sh <prefix> <wine64> <program> [arguments...]
# Runs a Windows program of the tests under wine64 in the test prefix, for at
# most 100 s. Without a display a window fails at once instead of waiting.
prefix=$1
wine64=$2
shift 2
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
exec timeout -k 5 100 "$wine64" "$@"
