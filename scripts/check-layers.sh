#!/usr/bin/env bash
# The launcher's layer order, and the check that no file includes a header
# of a layer above its own, or of a folder that stands beside it.
#
# usage: scripts/check-layers.sh [SOURCE_ROOT]
# Prints each include that breaks the order and exits 1; 0 when none does.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# Lowest first. Folders on one line stand side by side: each may use the
# lines below it and nothing of its neighbours. A folder inside another
# (update/manifest) is a layer of its own.
LAYERS=(
  "launcher/text"
  "launcher/net"
  "launcher/globals"
  "launcher/platform"
  "launcher/update/manifest"
  "launcher/patcher launcher/logins launcher/play launcher/update launcher/gui"
  "launcher/app"
  "MORVALauncher"
)

# Sets `rank` and `folder` for a path: the deepest layer folder holding it;
# rank -1 for a path in none.
place() {
  local path=$1 i d
  rank=-1 folder=""
  for i in "${!LAYERS[@]}"; do
    for d in ${LAYERS[$i]}; do
      if [[ $path == "$d"/* ]] && ((${#d} > ${#folder})); then
        rank=$i folder=$d
      fi
    done
  done
}

cd "$root"
dirs=()
for d in launcher MORVALauncher; do
  [ -d "$d" ] && dirs+=("$d")
done
[ ${#dirs[@]} -gt 0 ] || exit 0
# grep answers 1 when nothing matches; 2 is an error, not a clean tree.
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(launcher|MORVALauncher)/' \
  --include='*.h' --include='*.cpp' --include='*.mm' "${dirs[@]}") || [ $? -eq 1 ]
faults=0
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  header=${rest#*:}
  header=${header#*\"}
  header=${header%\"*}
  place "$file"
  from_rank=$rank from_folder=$folder
  [ "$from_rank" -ge 0 ] || continue
  place "$header"
  [ "$rank" -ge 0 ] || continue
  if ((rank > from_rank)); then
    echo "$file:$line: includes $header, of $folder, a layer above $from_folder"
    faults=$((faults + 1))
  elif ((rank == from_rank)) && [ "$folder" != "$from_folder" ]; then
    echo "$file:$line: includes $header, of $folder, which stands beside $from_folder"
    faults=$((faults + 1))
  fi
done <<<"$hits"

if ((faults > 0)); then
  echo "$faults include(s) against the layer order (scripts/check-layers.sh)" >&2
  exit 1
fi
