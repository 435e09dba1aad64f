#!/usr/bin/env bash
# Installs what is needed, builds, and starts the launcher. Arguments are
# passed to the launcher (for example --dev).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
# On Linux the launcher works in the folder of its program.
cd "$BUILD_DIR/MORVALauncher"
exec ./MORVALauncher "$@"
