#!/usr/bin/env bash
# Builds the HTTP client's tests with AddressSanitizer in a folder of their
# own (build-asan/, or ASAN_BUILD_DIR) and runs them with LeakSanitizer on,
# each test in its own process: a leak fails that test with the sanitizer's
# report. Not part of the default suite, since it builds the launcher's
# libraries a second time. Configuring leaves the Windows sub-build out.
#
# usage: scripts/net-leak-check.sh [JOBS]   (parallel builds and tests, default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
ASAN_BUILD_DIR=${ASAN_BUILD_DIR:-build-asan}
jobs=${1:-4}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "net-leak-check: JOBS must be a positive number" >&2
  echo "usage: scripts/net-leak-check.sh [JOBS]" >&2
  exit 2
fi

flags="-fsanitize=address -fno-omit-frame-pointer"
if [ ! -f "$ASAN_BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$ASAN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address \
    -DVELMORA_WINDOWS=OFF
fi
cmake --build "$ASAN_BUILD_DIR" --parallel "$jobs" --target test_http_types test_http_session
# A leak's stack stops at libcurl's frames, which have no frame pointers; run
# that test again with ASAN_OPTIONS=fast_unwind_on_malloc=0 for the whole
# stack (too slow for every test: their time-outs would fire).
ASAN_OPTIONS=detect_leaks=1 \
  ctest --test-dir "$ASAN_BUILD_DIR" -R '^(Schemes/)?Http(Types|Session[A-Za-z]*)[./]' \
  --output-on-failure --parallel "$jobs"
