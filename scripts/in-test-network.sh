#!/usr/bin/env bash
# Runs a command in a private network namespace in which the hosts of a test
# domain lead to 127.0.0.1, optionally with the local game service answering
# for them on port 443. Nothing outside changes: the namespace has only its
# own loopback device, and the hosts file is replaced only inside it (a bind
# mount in a private mount namespace). As root it uses `unshare --net
# --mount`; otherwise a user namespace maps the caller to root inside.
#
# Unix sockets named by a path are reached from inside as from outside, so
# the command finds the X display (/tmp/.X11-unix), a session bus and a sound
# server at their socket files; abstract sockets are not reachable.
#
# usage: scripts/in-test-network.sh [options] [--] COMMAND [ARG...]
#   --domain NAME            the test domain (default velmora.test); its
#                            hosts are NAME, www., api. and download.
#   --host NAME              one more host name for 127.0.0.1 (repeatable)
#   --service PROGRAM        start this velmora-gameservice first, on port 443
#   --content DIR            the service's content folder (with --service);
#                            each download-<dist> folder in it adds that host
#   --service-arg ARG        one more argument for the service (repeatable),
#                            for example --service-arg --throttle=200000
#   --state DIR              where the service's CA certificate (ca.pem), its
#                            output (service.log) and its request record
#                            (requests.jsonl) go; default: a temporary folder
#                            that is removed at the end
#   --test-environment DIR   write test-environment.json and the CA bundle
#                            that it names into DIR, for a launcher there
#   --update-key HEX         with --test-environment: the public key (64 hex
#                            characters) trusted for launcher manifests on
#                            the test domain
#
# The command runs in a process group of its own. Started from a terminal
# (standard input the runner's controlling terminal, the runner in its
# foreground), the command's group has the terminal while it runs, so it
# reads and writes it as in a shell and the terminal's Ctrl+C reaches it;
# once it ends, what is left of its group is ended too and the terminal is
# the runner's again, in the modes it had before (echo back on after a
# command that turned it off was ended by Ctrl+C). Ctrl+Z does nothing then:
# the command starts with it ignored.
#
# Exit status: the command's (130 when Ctrl+C ended it); 2 for a usage error;
# 3 when the namespace cannot be made; 4 when the service does not start; 143
# on TERM and 130 on INT, after it has ended the command's process group and
# the service.
set -euo pipefail

readonly SELF=$(readlink -f "$0")
readonly USAGE_LINE="usage: scripts/in-test-network.sh [--domain NAME] [--host NAME]... [--service PROGRAM --content DIR [--service-arg ARG]...] [--state DIR] [--test-environment DIR [--update-key HEX]] [--] COMMAND [ARG...]"

say() { echo "in-test-network: $*" >&2; }
usage() { say "$1"; echo "$USAGE_LINE" >&2; exit 2; }

inside=no
domain=velmora.test
hosts=()
service=
content=
service_args=()
state=
test_environment=
update_key=
while [ $# -gt 0 ]; do
  case $1 in
    --namespace-made) inside=yes ;;  # the runner's own call from inside
    --domain) [ $# -ge 2 ] || usage "$1 needs a value"; domain=$2; shift ;;
    --host) [ $# -ge 2 ] || usage "$1 needs a value"; hosts+=("$2"); shift ;;
    --service) [ $# -ge 2 ] || usage "$1 needs a value"; service=$2; shift ;;
    --content) [ $# -ge 2 ] || usage "$1 needs a value"; content=$2; shift ;;
    --service-arg) [ $# -ge 2 ] || usage "$1 needs a value"; service_args+=("$2"); shift ;;
    --state) [ $# -ge 2 ] || usage "$1 needs a value"; state=$2; shift ;;
    --test-environment) [ $# -ge 2 ] || usage "$1 needs a value"; test_environment=$2; shift ;;
    --update-key) [ $# -ge 2 ] || usage "$1 needs a value"; update_key=$2; shift ;;
    --) shift; break ;;
    -*) usage "unknown option $1" ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || usage "no command given"
[[ $domain =~ ^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+test$ ]] ||
  usage "--domain must be a host name ending in .test"
if [ -n "$service" ]; then
  [ -x "$service" ] || usage "--service $service is not a program"
  [ -d "$content" ] || usage "--service needs --content with a content folder"
elif [ -n "$content" ] || [ ${#service_args[@]} -gt 0 ]; then
  usage "--content and --service-arg go with --service"
fi
if [ -n "$test_environment" ] && [ -z "$service" ]; then
  usage "--test-environment goes with --service (it needs the service's CA)"
fi
if [ -n "$update_key" ]; then
  [ -n "$test_environment" ] || usage "--update-key goes with --test-environment"
  [[ $update_key =~ ^[0-9a-f]{64}$ ]] || usage "--update-key takes 64 lower-case hex characters"
fi

if [ $inside = no ]; then
  for tool in unshare mount ip; do
    if ! command -v "$tool" >/dev/null; then
      case $tool in ip) package=iproute2 ;; *) package=util-linux ;; esac
      say "$tool not found (Debian package $package)"
      exit 3
    fi
  done
  if [ "$(id -u)" -eq 0 ]; then
    namespaces=(--net --mount)
  else
    namespaces=(--user --map-root-user --net --mount)
  fi
  # Try first, so that a refusal is told apart from the command's failure.
  if ! problem=$(unshare "${namespaces[@]}" true 2>&1); then
    say "cannot make a private network namespace: ${problem:-unshare failed}"
    if [ "$(id -u)" -eq 0 ]; then
      say "as root this needs the capability CAP_SYS_ADMIN; a container must be given it" \
        "(for example docker run --cap-add SYS_ADMIN, or --privileged)"
    else
      say "without root this needs unprivileged user namespaces: sysctl" \
        "kernel.unprivileged_userns_clone=1 (Debian) and user.max_user_namespaces above 0;" \
        "or run it as root"
    fi
    exit 3
  fi
  outer=()
  [ -n "$state" ] && outer+=(--state "$(realpath -m "$state")")
  [ -n "$service" ] && outer+=(--service "$(readlink -f "$service")" --content "$(readlink -f "$content")")
  for arg in "${service_args[@]}"; do outer+=(--service-arg "$arg"); done
  for host in "${hosts[@]}"; do outer+=(--host "$host"); done
  [ -n "$test_environment" ] && outer+=(--test-environment "$(realpath -m "$test_environment")")
  [ -n "$update_key" ] && outer+=(--update-key "$update_key")
  if [[ ${DBUS_SESSION_BUS_ADDRESS:-} == *abstract=* ]]; then
    say "note: the session bus is on an abstract socket, which the namespace cannot reach"
  fi
  exec unshare "${namespaces[@]}" -- "$SELF" --namespace-made --domain "$domain" "${outer[@]}" \
    -- "$@"
fi

# Inside the namespace. The hosts file below must never be mounted over the
# machine's own: refuse when this mount namespace is the caller's.
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink "/proc/$PPID/ns/mnt" 2>/dev/null)" ]; then
  say "--namespace-made is the runner's own; run it without"
  exit 2
fi
ip link set lo up

remove_state=no
if [ -z "$state" ]; then
  state=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test-network-XXXXXX")
  remove_state=yes
fi
mkdir -p "$state"

names=("$domain" "www.$domain" "api.$domain" "download.$domain" "${hosts[@]}")
if [ -n "$content" ]; then
  for folder in "$content"/download-*; do
    [ -d "$folder" ] && names+=("$(basename "$folder").$domain")
  done
fi
{
  echo "127.0.0.1 localhost"
  echo "::1 localhost"
  echo "127.0.0.1 ${names[*]}"
} >"$state/hosts"
mount --bind "$state/hosts" /etc/hosts

# Bash cannot move a terminal's foreground group; perl can (POSIX::tcsetpgrp),
# and perl-base, which has that module, is Essential on Debian, so it is on
# every machine that runs this. SIGTTOU is blocked so that a process outside
# the foreground group may move it.
give_terminal() {
  perl -MPOSIX -e 'sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTTOU));
    tcsetpgrp(0, @ARGV ? $ARGV[0] : getpgrp) or exit 1' "$@"
}
# The runner's process group when the command is to have the terminal, and
# the terminal's modes then: a command that changes them (stty, an editor)
# and is ended by a signal leaves them changed, and its caller, to whom the
# runner ends with a status, does not put them back.
terminal_group=
terminal_modes=
if [ -t 0 ] && command -v perl >/dev/null; then
  terminal_group=$(perl -MPOSIX -e '$g = tcgetpgrp(0); print $g if $g > 0 && $g == getpgrp' \
    2>/dev/null) || terminal_group=
  [ -z "$terminal_group" ] || terminal_modes=$(stty -g 2>/dev/null) || terminal_modes=
fi

command_pid=
command_group=
# The command and what it started in its process group (a launcher's web
# engine helpers): TERM, and KILL for whatever is left once the command has
# ended or after 10 s. Then the terminal is the runner's again.
stop_command() {
  if [ -n "$command_group" ]; then
    kill -TERM -- "-$command_group" 2>/dev/null || true
    if [ -n "$command_pid" ]; then
      local deadline=$((SECONDS + 10))
      while kill -0 "$command_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        sleep 0.05
      done
    fi
    kill -KILL -- "-$command_group" 2>/dev/null || true
    if [ -n "$command_pid" ]; then wait "$command_pid" 2>/dev/null || true; fi
    command_pid=
    command_group=
  fi
  if [ -n "$terminal_group" ]; then
    # Only in the foreground may the runner set the modes; outside it stty
    # would be stopped (SIGTTOU).
    if give_terminal "$terminal_group" && [ -n "$terminal_modes" ]; then
      stty "$terminal_modes" 2>/dev/null || true
    fi
    terminal_group=
  fi
}
service_pid=
stop_service() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=
  fi
  if [ $remove_state = yes ]; then rm -rf "$state"; fi
}
# Once the clean-up runs, a second signal must not cut it short.
trap 'trap "" INT TERM; stop_command; stop_service' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "$service" ]; then
  rm -f "$state/ready"
  "$service" --content "$content" --domain "$domain" --port 443 --ca-out "$state/ca.pem" \
    --record "$state/requests.jsonl" --ready-file "$state/ready" "${service_args[@]}" \
    >"$state/service.log" 2>&1 &
  service_pid=$!
  deadline=$((SECONDS + 60))
  until [ -f "$state/ready" ]; do
    if ! kill -0 "$service_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
      say "the game service did not start:"
      tail -n 20 "$state/service.log" >&2
      exit 4
    fi
    sleep 0.05
  done
  if [ -n "$test_environment" ]; then
    mkdir -p "$test_environment"
    cp "$state/ca.pem" "$test_environment/test-environment-ca.pem"
    key_member=
    [ -n "$update_key" ] && key_member=", \"update_public_key\": \"$update_key\""
    printf '{"domain": "%s", "ca_bundle": "test-environment-ca.pem"%s}\n' "$domain" \
      "$key_member" >"$test_environment/test-environment.json"
  fi
fi

# Bash runs a trap only once a foreground command has returned: the command
# runs in the background, in a process group of its own (job control on),
# while the runner waits. A signal that comes before its pid is known is
# held until then. The command takes the terminal itself before it starts,
# so that it never reads it from outside the foreground (the kernel would
# stop it) and finds itself in the foreground as under a shell.
ending=
trap 'ending=130' INT
trap 'ending=143' TERM
set -m
if [ -n "$terminal_group" ]; then
  (
    give_terminal || true
    # Ctrl+Z would stop the command's group with the terminal in its hands
    # and nothing to take it back: the runner is no shell. Ignored, the
    # command inherits that (an interactive shell ignores it anyway).
    trap '' TSTP
    "$@"
  ) &
else
  "$@" &
fi
command_pid=$!
command_group=$command_pid
set +m
trap 'exit 130' INT
trap 'exit 143' TERM
if [ -n "$ending" ]; then exit "$ending"; fi
set +e
wait "$command_pid"
status=$?
set -e
command_pid=
# With the terminal, the terminal's Ctrl+C reached only the command's group,
# not the runner: what is left of it ends with the command. Without, what
# the command left running is left alone.
[ -n "$terminal_group" ] || command_group=
exit $status
