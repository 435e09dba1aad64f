#!/usr/bin/env bash
# The launcher's layer order, and the check that no file includes a header
# of a layer above its own, or of a folder that stands beside it, and that
# every C or C++ file under launcher/ stands in a layer.
#
# usage: scripts/check-layers.sh [SOURCE_ROOT]
# Prints each fault and exits 1; 0 when there is none; 2 when SOURCE_ROOT
# has no launcher/ folder.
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

# Every ending a C, C++ or Objective-C file, or a header of one, may have.
ENDINGS=(h hh hpp hxx h++ inl ipp tpp tcc c cc cp cpp cxx c++ ixx cppm m mm)

# Without launcher/ this is not the source root, and a clean answer would lie.
if [ ! -d "$root/launcher" ]; then
  echo "check-layers: $root has no launcher/ folder; give the source root" >&2
  exit 2
fi
cd "$root"
dirs=(launcher)
[ -d MORVALauncher ] && dirs+=(MORVALauncher)

names=()
for e in "${ENDINGS[@]}"; do
  names+=(-o -name "*.$e")
done
mapfile -t units < <(find "${dirs[@]}" -type f \( "${names[@]:1}" \) | sort)
[ ${#units[@]} -gt 0 ] || exit 0

# awk gets the files of both folders on stdin: a quoted include names the
# file beside its includer only when that file is there. A file outside
# them cannot matter: such a name climbs out of the source root as well.
find "${dirs[@]}" ! -type d | awk -v layers="$(IFS='|'; echo "${LAYERS[*]}")" '
  BEGIN {
    nlayers = split(layers, layer, "|")
    while ((getline f < "-") > 0) exists[f] = 1
    # A file in no layer is a fault of its own; its includes have no rank
    # to hold to. (Here, not at its first line: an empty one has none.)
    for (i = 1; i < ARGC; i++) {
      place(ARGV[i])
      if (rank < 0) {
        print ARGV[i] ": belongs to no layer"
        strays++
        ARGV[i] = ""
      }
    }
  }

  # Sets rank and folder for a path: the deepest layer folder holding it;
  # rank -1 for a path in none.
  function place(path,   i, j, n, d) {
    rank = -1; folder = ""
    for (i = 1; i <= nlayers; i++) {
      n = split(layer[i], d, " ")
      for (j = 1; j <= n; j++)
        if (index(path, d[j] "/") == 1 && length(d[j]) > length(folder)) {
          rank = i; folder = d[j]
        }
    }
  }

  # The path with ".", ".." and doubled slashes worked out; one that climbs
  # above the root keeps its leading "..".
  function normal(path,   n, part, i, k, seg, out) {
    n = split(path, part, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (part[i] == "" || part[i] == ".") continue
      if (part[i] == ".." && k > 0 && seg[k] != "..") { k--; continue }
      seg[++k] = part[i]
    }
    out = substr(path, 1, 1) == "/" ? "/" : ""
    for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") seg[i]
    return out
  }

  FNR == 1 {
    place(FILENAME)
    from_rank = rank; from_folder = folder
    dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
  }

  /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    name = $0; sub(/^[ \t]*#[ \t]*include[ \t]*/, "", name)
    quoted = substr(name, 1, 1) == "\""
    name = substr(name, 2)
    end = index(name, quoted ? "\"" : ">")
    if (!end) next
    name = substr(name, 1, end - 1)
    header = ""
    if (quoted && (normal(dir "/" name) in exists)) header = normal(dir "/" name)
    if (header == "") header = normal(name)
    place(header)
    if (rank < 0) next
    if (rank > from_rank) {
      print FILENAME ":" FNR ": includes " header ", of " folder ", a layer above " from_folder
      faults++
    } else if (rank == from_rank && folder != from_folder) {
      print FILENAME ":" FNR ": includes " header ", of " folder ", which stands beside " from_folder
      faults++
    }
  }

  END {
    if (faults) summary = faults " include(s) against the layer order"
    if (strays) summary = summary (faults ? ", " : "") strays " file(s) in no layer"
    if (summary != "") {
      print summary " (scripts/check-layers.sh)" > "/dev/stderr"
      exit 1
    }
  }
' "${units[@]}"
