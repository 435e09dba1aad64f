#!/bin/sh
# Runs a command against a private, empty Secret Service: its own D-Bus
# session bus and a gnome-keyring whose "login" keyring is created, unlocked
# and with an empty password, in a fresh temporary home. Nothing of the
# user's own session or keyring is reachable from the command. Needs no
# display and no prompt. The command's exit status is passed on.
#
#   tests/support/with-secret-service.sh <program> [arguments...]
set -eu

root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

status=0
dbus-run-session -- sh -c '
  # The keyring daemon stays a child of this shell, so that it ends with the
  # command and holds none of its output pipes. The empty line on its
  # standard input is the new keyring'"'"'s password.
  echo | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$keyring" 2>/dev/null; then
      echo "with-secret-service: the Secret Service did not start" >&2
      kill "$keyring" 2>/dev/null || true
      exit 125
    fi
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit "$status"
' with-secret-service "$@" || status=$?
exit "$status"
