#!/usr/bin/env bash
# Configures (once) and builds in build/ (BUILD_DIR): everything (the
# launcher, its tools, tests and benchmarks, the Windows sub-build and the
# self-update test launcher), or only the targets named with --target and
# what they need. Configuring builds nothing itself.
#
# usage: scripts/build.sh [--target NAME]... [CMAKE_ARGUMENT...]
#   CMAKE_ARGUMENT   passed to cmake when configuring, e.g. -DVELMORA_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

targets=()
while [ $# -gt 0 ] && [ "$1" = --target ]; do
  if [ $# -lt 2 ]; then
    echo "build: --target needs a target name" >&2
    echo "usage: scripts/build.sh [--target NAME]... [CMAKE_ARGUMENT...]" >&2
    exit 2
  fi
  targets+=("$2")
  shift 2
done

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "$@"
elif [ $# -gt 0 ]; then
  cmake "$BUILD_DIR" "$@"
fi
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$BUILD_DIR" --target "${targets[@]}"
else
  cmake --build "$BUILD_DIR"
fi
