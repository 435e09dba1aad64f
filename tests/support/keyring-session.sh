#!/bin/sh
# Runs a command in a D-Bus session of its own over a home folder that
# outlives it, with gnome-keyring as the Secret Service, as a desktop login
# would start it or as a session where nothing unlocked it:
#
# - with --password-file, the keyring daemon is started first with that
#   password: it makes the "login" keyring with it when there is none, or
#   unlocks the one on disk;
# - without, nothing is started: the bus starts the daemon at the first call
#   of the command, and it loads the login keyring from disk locked, as a
#   session where no login unlocked it.
#
# The keyring's prompt shows on --display only (nothing else of the caller's
# display or session is reachable); without one it cannot show and counts as
# dismissed. With --prompts, FILE receives the number of prompts that the
# keyring was asked to show while the command ran (a dismissed one and one
# that no display could show count too). What the bus and the programs it
# starts print goes to DIR/session.log, so that the command's standard error
# is its own. The command's exit status is passed on.
#
#   tests/support/keyring-session.sh --home DIR [--password-file FILE]
#       [--display DISPLAY] [--prompts FILE] -- <program> [arguments...]
set -eu

usage() {
  echo "keyring-session: $1" >&2
  echo "usage: keyring-session.sh --home DIR [--password-file FILE] [--display DISPLAY]" \
    "[--prompts FILE] -- PROGRAM [ARG...]" >&2
  exit 2
}

root=
password_file=
display=
prompts=
while [ $# -gt 0 ]; do
  case $1 in
    --home) [ $# -ge 2 ] || usage "$1 needs a value"; root=$2; shift ;;
    --password-file) [ $# -ge 2 ] || usage "$1 needs a value"; password_file=$2; shift ;;
    --display) [ $# -ge 2 ] || usage "$1 needs a value"; display=$2; shift ;;
    --prompts) [ $# -ge 2 ] || usage "$1 needs a value"; prompts=$2; shift ;;
    --) shift; break ;;
    *) usage "unknown argument $1" ;;
  esac
  shift
done
[ -n "$root" ] || usage "needs --home"
[ $# -gt 0 ] || usage "no command given"
[ -z "$password_file" ] || [ -r "$password_file" ] || usage "cannot read $password_file"

export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# A runtime folder of each session's own: a keyring daemon that the last
# session's bus started may not have ended yet, and a new daemon would find
# its control socket there and hand over to it.
XDG_RUNTIME_DIR=$(mktemp -d "$root/run.XXXXXX")
export XDG_RUNTIME_DIR
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL XAUTHORITY
# The prompt's toolkit would start an accessibility bus of its own.
export NO_AT_BRIDGE=1
if [ -n "$display" ]; then export DISPLAY="$display"; fi
export KEYRING_PASSWORD_FILE="$password_file" KEYRING_PROMPTS_FILE="$prompts" KEYRING_ROOT="$root"

# The bus, and what it starts, print to the log, not to the command's
# standard error.
export KEYRING_SESSION_LOG="$root/session.log"
# shellcheck disable=SC2016 # expanded by the wrapper
printf '#!/bin/sh\nexec dbus-daemon "$@" 2>>"$KEYRING_SESSION_LOG"\n' >"$root/dbus-daemon"
chmod +x "$root/dbus-daemon"
status=0
dbus-run-session --dbus-daemon="$root/dbus-daemon" -- sh -c '
  keyring=
  if [ -n "$KEYRING_PASSWORD_FILE" ]; then
    # The daemon stays a child of this shell, so that it ends with the
    # command and holds none of its output pipes.
    gnome-keyring-daemon --foreground --unlock --components=secrets \
      <"$KEYRING_PASSWORD_FILE" >/dev/null 2>&1 &
    keyring=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; do
      tries=$((tries + 1))
      if [ "$tries" -gt 1200 ] || ! kill -0 "$keyring" 2>/dev/null; then
        echo "keyring-session: the Secret Service did not start" >&2
        kill "$keyring" 2>/dev/null || true
        exit 125
      fi
      sleep 0.05
    done
  fi
  monitor=
  if [ -n "$KEYRING_PROMPTS_FILE" ]; then
    # The bus hands a monitor every message in the order it routes them:
    # once the monitor shows its own end mark, it has shown every prompt
    # asked for before.
    log=$KEYRING_ROOT/monitor.log
    : >"$log"
    dbus-monitor --session \
      "type=method_call,interface=org.freedesktop.Secret.Prompt,member=Prompt" \
      "type=signal,interface=org.velmora.KeyringSession,member=End" >"$log" 2>&1 &
    monitor=$!
    tries=0
    until grep -q "member=NameLost" "$log"; do
      tries=$((tries + 1))
      if [ "$tries" -gt 1200 ] || ! kill -0 "$monitor" 2>/dev/null; then
        echo "keyring-session: the bus monitor did not start" >&2
        kill "$monitor" $keyring 2>/dev/null || true
        wait 2>/dev/null || true
        exit 125
      fi
      sleep 0.05
    done
  fi
  prompts_file=$KEYRING_PROMPTS_FILE
  unset KEYRING_PASSWORD_FILE KEYRING_PROMPTS_FILE KEYRING_ROOT KEYRING_SESSION_LOG NO_AT_BRIDGE
  status=0
  "$@" || status=$?
  if [ -n "$monitor" ]; then
    dbus-send --session --type=signal /org/velmora/KeyringSession org.velmora.KeyringSession.End
    tries=0
    until grep -q "member=End" "$log" || [ "$tries" -gt 1200 ]; do
      tries=$((tries + 1))
      sleep 0.05
    done
    kill "$monitor" 2>/dev/null || true
    wait "$monitor" 2>/dev/null || true
    if grep -q "member=End" "$log"; then
      grep -c "member=Prompt\$" "$log" >"$prompts_file" || true
    else
      echo "keyring-session: the bus monitor did not see the end" >&2
      status=125
    fi
  fi
  if [ -n "$keyring" ]; then
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
  fi
  exit "$status"
' keyring-session "$@" || status=$?
rm -rf "$XDG_RUNTIME_DIR"
exit "$status"
