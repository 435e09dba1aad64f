#!/usr/bin/env bash
# Puts the local road's demo install folder in place for
# scripts/run-launcher-local.sh: a copy of the built launcher, replaced in
# one step, beside what earlier runs left there (the patched game, the
# settings, the test environment). The copy finds corelib through its build
# run path.
#
# With --fresh the folder is emptied first. The Secret Service holds the
# passwords of the logins saved there: so the launcher forgets every saved
# login (its own --forget-saved-logins, which asks the keyring which logins
# it holds, those of the live servers too) before the folder goes, and no
# password stays behind in the keyring. When it cannot, the folder stays.
#
# usage: scripts/demo-install.sh [--fresh] LAUNCHER INSTALL_DIR
set -euo pipefail

readonly USAGE_LINE="usage: scripts/demo-install.sh [--fresh] LAUNCHER INSTALL_DIR"
say() { echo "demo-install: $*" >&2; }
usage() { say "$1"; echo "$USAGE_LINE" >&2; exit 2; }

fresh=no
if [ "${1:-}" = --fresh ]; then
  fresh=yes
  shift
fi
[ $# -eq 2 ] || usage "needs the launcher program and the install folder"
launcher=$1
install=$2
[ -x "$launcher" ] || usage "$launcher is not a program"

put_launcher() {
  mkdir -p "$install"
  cp "$launcher" "$install/.MORVALauncher.new"
  mv -f "$install/.MORVALauncher.new" "$install/MORVALauncher"
}

if [ $fresh = yes ] && [ -e "$install" ]; then
  if [ -f "$install/test-environment.json" ]; then
    say "forgetting the saved logins, this folder's and the live servers' (the launcher's --forget-saved-logins)"
    # The newest build does it: an older copy may not match today's corelib.
    put_launcher
    # It clears the keyring's entries of both services, whatever the lists
    # name: the live servers' list (scripts/run-launcher.sh) goes with
    # their passwords rather than name logins that have none.
    if ! (cd "$install" && ./MORVALauncher --forget-saved-logins); then
      say "the launcher could not forget the saved logins; $install is left as it was"
      exit 1
    fi
  fi
  say "emptying $install"
  rm -rf "$install"
fi
put_launcher
