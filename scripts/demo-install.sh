#!/usr/bin/env bash
# Puts the local road's demo install folder in place for
# scripts/run-launcher-local.sh: a copy of the built launcher, replaced in
# one step, beside what earlier runs left there (the patched game, the
# settings, the test environment). The copy finds corelib through its build
# run path.
#
# With --fresh the folder is emptied first. The list of the logins saved
# there goes with it; their passwords are in the keyring, under the service
# of the launcher in that folder, and are removed first, all of them,
# whatever the list says (secret-tool, from libsecret-tools). Which service
# that is, the launcher's own reader of the folder's test-environment.json
# tells: the program velmora-testenv (tools/testenv) prints
# "Velmora (TEST <domain>)". Where the launcher there would use the live
# servers (no such file beside a list of saved logins, or a file that it
# ignores), the script cannot tell the demo's service and keeps the folder.
# A folder with neither the file nor the list names no service to ask: it is
# emptied without asking the keyring. The live servers' logins
# (scripts/run-launcher.sh: the user's settings and the service "Velmora")
# and other domains' are not the demo's and stay as they are. When a
# password of the demo stays, or the keyring cannot be asked, the folder
# stays too, and the script says why and what to do.
#
# usage: scripts/demo-install.sh [--fresh --testenv PROGRAM] [--] LAUNCHER INSTALL_DIR
#   PROGRAM is velmora-testenv; --fresh needs it, and it needs --fresh.
#   LAUNCHER and INSTALL_DIR are a file and a folder whatever their names:
#   one that starts with "-" is never taken for an option, here or by the
#   commands that get it.
#   LAUNCHER is a program file, or a link to one (the file it names is
#   copied), that lies outside INSTALL_DIR once links are resolved on both
#   sides, with --fresh or without.
#   INSTALL_DIR is a folder, a link to one, or a name not there yet (made as
#   a folder). A link stays: the folder it names is the one emptied and
#   filled, whether it is given as "link" or "link/". Emptying removes the
#   folder's entries, never what a link among them names. The root folder is
#   never emptied.
#   Anything else (a file, a FIFO, a link to nothing, a folder as LAUNCHER)
#   is refused with status 2 and named, before anything is forgotten or
#   removed.
set -euo pipefail

readonly USAGE_LINE="usage: scripts/demo-install.sh [--fresh --testenv PROGRAM]\
 [--] LAUNCHER INSTALL_DIR"
readonly LIST=test-environment-settings.ini
readonly DOMAIN_RE='([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+test'
readonly SERVICE_RE="^Velmora \\(TEST $DOMAIN_RE\\)\$"
say() { echo "demo-install: $*" >&2; }
usage() { say "$1"; echo "$USAGE_LINE" >&2; exit 2; }

fresh=no
testenv=
while [ $# -gt 0 ]; do
  case $1 in
    --fresh) fresh=yes; shift ;;
    --testenv)
      [ $# -ge 2 ] || usage "--testenv needs the program velmora-testenv"
      testenv=$2
      shift 2
      ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage "needs the launcher program and the install folder"
launcher=$1
install=$2
# A folder passes -x alone.
[[ -f $launcher && -x $launcher ]] || usage "$launcher is not a program"
if [ $fresh = yes ]; then
  [ -n "$testenv" ] ||
    usage "--fresh needs --testenv PROGRAM (velmora-testenv): it names the demo's keyring service"
  [ -x "$testenv" ] || usage "$testenv is not a program"
  # Run as the file that was checked, not looked for on the search path.
  case $testenv in */*) ;; *) testenv=./$testenv ;; esac
elif [ -n "$testenv" ]; then
  usage "--testenv is for --fresh alone"
fi

# What INSTALL_DIR is, looked at without the slashes that end it: "link/"
# and "file/" would look like a folder or like nothing.
name=$install
while [[ $name == ?*/ ]]; do name=${name%/}; done
install_real=
if [ -d "$name" ]; then
  install_real=$(realpath -e -- "$name")
  # rm would have refused it; the emptying below does not.
  [ $fresh = no ] || [ "$install_real" != / ] ||
    usage "$install is the root folder, which --fresh never empties"
elif [ -L "$name" ] && [ ! -e "$name" ]; then
  usage "$install is a link to nothing"
elif [ -e "$name" ]; then
  usage "$install is not a folder"
fi
# Copied from where it really is: a link to it in the folder goes with the
# reset. One inside the folder would go with it, or be copied onto itself.
launcher_real=$(realpath -e -- "$launcher")
inside=${install_real%/}/
if [ -n "$install_real" ] && [[ $launcher_real == "$inside"* ]]; then
  where=$launcher
  [ "$launcher_real" = "$launcher" ] || where="$launcher ($launcher_real)"
  usage "$where lies inside $install: give a launcher from outside the install folder"
fi

put_launcher() {
  mkdir -p -- "$install"
  cp -- "$launcher_real" "$install/.MORVALauncher.new"
  mv -f -- "$install/.MORVALauncher.new" "$install/MORVALauncher"
}

# What to do when the folder stays, per cause.
readonly BY_HAND="or remove the folder by hand (the demo's passwords then stay in the keyring)"
readonly IN_DESKTOP="run this again in your desktop session, where the keyring answers and\
 can be unlocked, $BY_HAND"
readonly PUT_FILE_BACK="put a test-environment.json back as the local road writes it\
 (scripts/run-launcher-local.sh without --fresh writes it at its start) and run this\
 again, $BY_HAND"
readonly GET_SECRET_TOOL="install it (scripts/setup-debian.sh does) and run this again, $BY_HAND"
readonly CHECK_TESTENV="give --testenv the velmora-testenv of this build and run this again,\
 $BY_HAND"

# keep_folder ADVICE WHY...: the folder stays; says why, then what to do.
keep_folder() {
  local advice=$1
  shift
  say "$*"
  say "$install is left as it was: $advice."
  exit 1
}

# Sets `service` to the keyring service of the launcher in the folder, as
# velmora-testenv reads its test-environment.json; the folder stays when it
# names none.
demo_service() {
  local errors status=0 reason
  errors=$(mktemp)
  service=$("$testenv" -- "$install" 2>"$errors") || status=$?
  reason=$(head -n 1 "$errors")
  rm -f "$errors"
  reason=${reason#velmora-testenv: }
  case $status in
    0) ;;
    1)
      keep_folder "$PUT_FILE_BACK" "cannot tell the keyring service of the demo's saved logins:" \
        "$reason"
      ;;
    *)
      keep_folder "$CHECK_TESTENV" "$testenv failed (status $status): ${reason:-it said nothing}"
      ;;
  esac
  # Checked here as well: nothing but a test domain's service is cleared.
  [[ $service =~ $SERVICE_RE ]] ||
    keep_folder "$CHECK_TESTENV" "$testenv named no test domain's service: ${service@Q}"
}

# Every password of the demo's service: removed, then looked for again. The
# search prints secrets of unlocked entries; only its entries are counted,
# nothing of it is kept.
forget_demo_logins() {
  local service held errors status count reason
  demo_service
  command -v secret-tool >/dev/null ||
    keep_folder "$GET_SECRET_TOOL" "secret-tool not found (Debian package libsecret-tools):" \
      "cannot forget the demo's saved logins"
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
    keep_folder "$IN_DESKTOP" "cannot ask the keyring for the demo's saved passwords" \
      "(${reason:-secret-tool failed}): no Secret Service answers on this session bus (over ssh" \
      "there is none)"
  fi
  if [ "$count" -gt 0 ]; then
    keep_folder "$IN_DESKTOP" "the keyring keeps $count saved password(s) of the demo" \
      "(\"$service\"): it is locked or refused to remove them"
  fi
}

# Anything of either name: a launcher that ran here may have saved logins.
holds() { [ -e "$install/$1" ] || [ -L "$install/$1" ]; }

if [ $fresh = yes ] && [ -n "$install_real" ]; then
  if holds test-environment.json || holds "$LIST"; then
    forget_demo_logins
  fi
  say "emptying $install"
  # Its entries, not the folder itself, so that a link given for it stays;
  # find follows no link, so a link inside goes as a link.
  find "$install_real" -mindepth 1 -delete
fi
put_launcher
