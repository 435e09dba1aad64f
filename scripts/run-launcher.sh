#!/usr/bin/env bash
# Installs what is needed, builds, and starts the launcher. Arguments are
# passed to the launcher (for example --dev).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
# The web views' sandbox cannot run as root: without this a launcher started
# as root ends when it opens the news.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# On Linux the launcher works in the folder of its program.
cd "$BUILD_DIR/MORVALauncher"
exec ./MORVALauncher "$@"
