#!/bin/sh
# Runs a command with a small, real file system of its own: a 256 KiB tmpfs
# mounted in a private mount namespace (a user namespace when not root), so
# that writes past its size fail with "No space left on device" as on a full
# disk. Its folder is in $VELMORA_TEST_SMALL_DISK. Nothing outside the
# command sees the mount. The command's exit status is passed on.
#
#   tests/support/with-small-disk.sh <program> [arguments...]
set -eu

disk=$(mktemp -d "${TMPDIR:-/tmp}/velmora-small-disk.XXXXXX")
trap 'rmdir "$disk"' EXIT

status=0
unshare --user --map-root-user --mount sh -c '
  mount -t tmpfs -o size=256k,mode=0700 velmora-small-disk "$1" || exit 125
  shift
  "$@"
' with-small-disk "$disk" env VELMORA_TEST_SMALL_DISK="$disk" "$@" || status=$?
exit "$status"
