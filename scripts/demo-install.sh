#!/usr/bin/env bash
# Puts the local road's demo install folder in place for
# scripts/run-launcher-local.sh: a copy of the built launcher, replaced in
# one step, beside what earlier runs left there (the patched game, the
# settings, the test environment). The copy finds corelib through its build
# run path.
#
# With --fresh the folder is emptied first. The list of the logins saved
# there goes with it; their passwords are in the keyring, under the test
# domain's service ("Velmora (TEST <domain>)"), and are removed first, all
# of them, whatever the list says (secret-tool, from libsecret-tools). The
# live servers' logins (scripts/run-launcher.sh: the user's settings and the
# service "Velmora") are not the demo's and stay as they are. When a
# password of the demo stays, or the keyring cannot be asked, the folder
# stays too, and the script says what to do.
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

# The folder stays; why, and what to do.
keep_folder() {
  say "$*"
  say "$install is left as it was: run this again in your desktop session, where the keyring" \
    "answers and can be unlocked, or remove the folder by hand (the demo's passwords then stay" \
    "in the keyring)."
  exit 1
}

# Every password of the demo's service: removed, then looked for again. The
# search prints secrets of unlocked entries; only its entries are counted,
# nothing of it is kept.
forget_demo_logins() {
  local domain service held errors status count reason
  domain=$(sed -n 's/.*"domain"[[:space:]]*:[[:space:]]*"\([^"]*\)".*/\1/p' \
    "$install/test-environment.json" | head -n 1) || domain=
  [[ $domain =~ ^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+test$ ]] ||
    keep_folder "cannot tell the demo's test domain from $install/test-environment.json" \
      "(it names none in the form that the local road writes)"
  service="Velmora (TEST $domain)"
  command -v secret-tool >/dev/null ||
    keep_folder "secret-tool not found (Debian package libsecret-tools): cannot forget the demo's saved logins"
  say "forgetting the demo's saved logins (the keyring's passwords of \"$service\");" \
    "the live servers' stay"
  # A locked keyring asks once, where a display shows its prompt.
  secret-tool search --all --unlock service "$service" >/dev/null 2>&1 || true
  # Its status tells only whether something was removed.
  secret-tool clear service "$service" 2>/dev/null || true
  errors=$(mktemp)
  held=$({
    secret-tool search --all service "$service" 2>"$errors"
    echo "status $?"
  } | awk '/^\[\// { count++ } /^status / { status = $2 } END { print status, count + 0 }')
  read -r status count <<<"$held"
  reason=$(grep -v -e 'Cannot get secret of a locked object' "$errors" | head -n 1 || true)
  rm -f "$errors"
  if [ "$status" != 0 ]; then
    keep_folder "cannot ask the keyring for the demo's saved passwords (${reason:-secret-tool failed}):" \
      "no Secret Service answers on this session bus (over ssh there is none)"
  fi
  if [ "$count" -gt 0 ]; then
    keep_folder "the keyring keeps $count saved password(s) of the demo (\"$service\"): it is locked" \
      "or refused to remove them"
  fi
}

if [ $fresh = yes ] && [ -e "$install" ]; then
  if [ -f "$install/test-environment.json" ]; then
    forget_demo_logins
  fi
  say "emptying $install"
  rm -rf "$install"
fi
put_launcher
