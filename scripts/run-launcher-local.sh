#!/usr/bin/env bash
# Shows the whole launcher at work on this machine, against the local game
# service instead of the live servers: installs what is needed, builds what
# it runs (the launcher, the game service and its demo content with the demo
# game, velmora-testenv for --fresh; not the tests or the Windows targets),
# puts a demo install folder in place (scripts/demo-install.sh: a copy of
# the launcher; the test environment is written beside it at every start)
# and starts the service with its demo content and the real launcher in a
# private network namespace (scripts/in-test-network.sh), on this display.
# Safe to run again: the install folder keeps the game files it patched and
# its settings, the launcher program is replaced by the newest build.
# Closing the launcher (or Ctrl+C here) stops the service too.
#
# usage: scripts/run-launcher-local.sh [--fresh]
#   --fresh   forget the demo's saved logins (every password in the
#             keyring of the test domain's service that the launcher in
#             the install folder uses; the live servers' logins and other
#             domains' stay), then start from an empty install folder (the
#             game files are patched again from nothing)
#
# Environment: BUILD_DIR (default build); VELMORA_DEMO_DIR, the demo folder
# (default $BUILD_DIR/demo): install/ is the launcher's folder (its per-run
# logs under install/logs/launcher/, the game's under install/logs/),
# service/ holds the service's log, request record and CA certificate.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "run-launcher-local: $*" >&2; }

fresh=no
case ${1:-} in
  "") ;;
  --fresh) fresh=yes ;;
  *)
    say "unknown argument $1"
    echo "usage: scripts/run-launcher-local.sh [--fresh]" >&2
    echo "  --fresh   forget the demo's saved logins (not the live servers'), then start from an empty install folder" >&2
    exit 2
    ;;
esac

BUILD_DIR=${BUILD_DIR:-build}
readonly E2E_TEST="scripts/build.sh --target test_player_road &&
  (cd $BUILD_DIR && ctest -L e2e -R PlayerRoad --output-on-failure)"

# The namespace reaches the X server only through its socket file; a display
# over TCP (ssh forwarding) or none at all cannot show the window.
no_display() {
  say "$1"
  say "the launcher needs an X display on this machine (DISPLAY=:N with its socket in /tmp/.X11-unix)."
  say "The same road (log in, patch, play, leave; crash, support log) runs under Xvfb in the"
  say "end-to-end test: $E2E_TEST"
  exit 1
}
display=${DISPLAY:-}
[ -n "$display" ] || no_display "no display: DISPLAY is not set"
if [[ $display =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then
  socket=/tmp/.X11-unix/X${BASH_REMATCH[2]}
  [ -S "$socket" ] || no_display "display $display has no socket file $socket"
else
  no_display "display $display is not on this machine's socket files"
fi

scripts/setup-debian.sh
# One list, so that what is said is what is built.
targets=(MORVALauncher velmora-gameservice gameservice-demo-content velmora-testenv)
say "building the launcher, the local game service and its demo content with the demo game," \
  "and the reader of the demo's test domain (targets ${targets[*]}) in $BUILD_DIR/"
build_arguments=()
for target in "${targets[@]}"; do build_arguments+=(--target "$target"); done
scripts/build.sh "${build_arguments[@]}"

runner=$(realpath scripts/in-test-network.sh)
service=$(realpath -- "$BUILD_DIR/tools/gameservice/velmora-gameservice")
content=$(realpath -- "$BUILD_DIR/tools/gameservice/demo-content")
demo=$(realpath -m -- "${VELMORA_DEMO_DIR:-$BUILD_DIR/demo}")
install=$demo/install
fresh_option=()
if [ $fresh = yes ]; then
  fresh_option=(--fresh --testenv "$BUILD_DIR/tools/testenv/velmora-testenv")
fi
scripts/demo-install.sh "${fresh_option[@]}" -- "$BUILD_DIR/MORVALauncher/MORVALauncher" \
  "$install"
mkdir -p "$demo/service"

cat <<EOF
The launcher starts against the local game service for velmora.test.
Demo accounts, all with the password "velmora":
  player      the live game, behind the download gate: log in, patch, play
  tester      the test build (distribution "test")
  guardian    asks for the two-factor code 123456
  traveller   logging in from an unusual location (the first login is held)
  held        an account on hold (refused)
In the game: Leave ends it, the launcher comes back; Crash ends it by a
crash, the launcher offers the support log (saved on the Desktop).
Launcher logs: $install/logs/launcher/   service log: $demo/service/service.log
EOF

# Inside the namespace the launcher runs as root (a user namespace maps the
# caller to root), where the web engine's sandbox cannot start.
cd "$install"
QTWEBENGINE_DISABLE_SANDBOX=1 QT_QPA_PLATFORM=xcb exec "$runner" \
  --service "$service" --content "$content" --service-arg --throttle=400000 \
  --state "$demo/service" --test-environment "$install" -- "$install/MORVALauncher"
