#!/bin/sh
# Runs a command against a private, empty Secret Service: its own D-Bus
# session bus and a gnome-keyring whose "login" keyring is created, unlocked
# and with an empty password, in a fresh temporary home
# (keyring-session.sh). Nothing of the user's own session or keyring is
# reachable from the command. Needs no display and no prompt. The command's
# exit status is passed on.
#
#   tests/support/with-secret-service.sh <program> [arguments...]
set -eu

root=$(mktemp -d "${TMPDIR:-/tmp}/velmora-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

echo >"$root/password"
status=0
"$(dirname "$0")/keyring-session.sh" --home "$root" --password-file "$root/password" -- "$@" ||
  status=$?
# What the bus and the keyring said, for a run that failed.
if [ "$status" -ne 0 ] && [ -s "$root/session.log" ]; then
  echo "with-secret-service: the session's log:" >&2
  cat "$root/session.log" >&2
fi
exit "$status"
