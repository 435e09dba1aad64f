#!/usr/bin/env bash
# Installs what is needed, builds the launcher program alone (not the tests,
# tools or Windows targets: scripts/run-tests.sh builds everything) and
# starts it. Arguments are passed to the launcher (for example --dev).
#
# usage: scripts/run-launcher.sh [LAUNCHER_ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "run-launcher: $*" >&2; }

BUILD_DIR=${BUILD_DIR:-build}

# The window needs an X display; without one Qt would abort only after the
# build. --forget-saved-logins opens no window, and a platform chosen with
# QT_QPA_PLATFORM (offscreen, say) is the caller's decision.
needs_display=yes
for argument in "$@"; do
  if [ "$argument" = --forget-saved-logins ]; then needs_display=no; fi
done
case ${QT_QPA_PLATFORM:-xcb} in xcb*) ;; *) needs_display=no ;; esac
if [ $needs_display = yes ] && [ -z "${DISPLAY:-}" ]; then
  say "no display: DISPLAY is not set"
  say "the launcher's window needs an X display (DISPLAY=:N, or one forwarded by ssh -X);"
  say "only --forget-saved-logins runs without one."
  exit 1
fi

scripts/setup-debian.sh
say "building the launcher program only (target MORVALauncher) in $BUILD_DIR/"
scripts/build.sh --target MORVALauncher

# The web views' sandbox cannot run as root: without this a launcher started
# as root ends when it opens the news.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# On Linux the launcher works in the folder of its program.
cd "$BUILD_DIR/MORVALauncher"
exec ./MORVALauncher "$@"
