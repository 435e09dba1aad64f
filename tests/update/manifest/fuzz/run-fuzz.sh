#!/usr/bin/env bash
# Builds the manifest fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer (when a source is newer than the program),
# and runs it for a bounded time. The build runs the build step alone, so
# that the test's time is the fuzzing's, not the compiler's.
#   run-fuzz.sh [--build-only] WORK_DIR [SECONDS]
# Exits 77 (skipped) when clang++ is missing.
set -euo pipefail
build_only=no
if [ "${1:-}" = --build-only ]; then
  build_only=yes
  shift
fi
work=$1
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)

clang=$(command -v clang++ || true)
if [ -z "$clang" ]; then
  echo "clang++ not found; fuzzing skipped"
  exit 77
fi

mkdir -p "$work/corpus" "$work/findings"
binary="$work/fuzz_update_manifest"
sources=(
  "$here/fuzz_update_manifest.cpp"
  "$root/launcher/update/manifest/ed25519.cpp"
  "$root/launcher/update/manifest/ManifestText.cpp"
  "$root/launcher/update/manifest/UpdateManifest.cpp"
  "$root/launcher/text/Utf8.cpp"
  "$root/launcher/text/Escape.cpp"
  "$root/launcher/text/Ascii.cpp"
)
newest=$(ls -t "${sources[@]}" "$root/launcher/update/manifest/"*.h "$root/launcher/text/"*.h "$0" | head -n 1)
if [ ! -x "$binary" ] || [ "$newest" -nt "$binary" ]; then
  "$clang" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" "${sources[@]}" -lcrypto -o "$binary.new"
  mv "$binary.new" "$binary"
fi
[ $build_only = no ] || exit 0

# Seeds: a well-formed manifest for each mode.
manifest='{"schema":1,"channel":"stable","rollout":50,"notes":"n","platforms":{"win64":{"version":"1.8","min_version":"1.7","kind":"nsis","url":"https://x/y.exe","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","size":1},"mac":{"version":"1.9.0","min_version":"1.0","kind":"dmg","url":"https://x/y.dmg","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","size":2}}}'
printf '\001\000%s' "$manifest" > "$work/corpus/signed-manifest"
printf '\000\130%s%s' "$(printf 'A%.0s' $(seq 1 86))==" "$manifest" > "$work/corpus/text-and-manifest"

cd "$work"
exec "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$work/findings/" -print_final_stats=1 "$work/corpus"
