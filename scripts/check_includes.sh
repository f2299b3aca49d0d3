#!/usr/bin/env bash
# Fails when the rooms of the product include each other against the layer
# order below, in a cycle, or when a product file includes the test support
# (testing/). A room is a folder of src/, each subfolder of src/platform/
# taken as a room of its own, and tools/basetool/ for the companion tool.
# Reads the `#include "..."` lines of the product's files (tests and
# testing/ are left out), reports each arrow that runs against the order
# and each group of rooms that reach each other, with one include line for
# each arrow. Usage: scripts/check_includes.sh [repository root, default .]
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-.}
[ -d "$root/src" ] || { echo "check_includes: no folder $root/src" >&2; exit 2; }

# The layers, lowest first: a room may include only rooms of its own or a
# lower layer. Rooms on one line are side by side and never include each
# other.
layers='platform/values
platform/host
platform/console
platform/runtime
board
screen twits log
msgbase
run
tools/basetool'

product=$({ grep -rHn '^#include "[^"]*/' "$root/src" "$root/tools" --include='*.h' --include='*.cc' || true; } |
  { grep -v -e '_test\.cc:' -e "^$root/src/testing/" || true; })

# The test support is built only into the tests: no product file reaches it.
if grep -e ':#include "testing/' <<<"$product"; then
  echo "check_includes: product files above include the test support (testing/)" >&2
  exit 1
fi

printf '%s\n' "$product" | { grep -v '^$' || true; } |
  awk -v root="$root" -v layers="$layers" '
    # The room of a path inside src/ (or of tools/...), by its folders.
    function room(path,    parts, n) {
      n = split(path, parts, "/")
      if (parts[1] == "platform" && n > 2) return "platform/" parts[2]
      if (parts[1] == "tools" && n > 2) return "tools/" parts[2]
      return parts[1]
    }
    # Whether room x is in the cycle through room a.
    function with(x, a) { return x == a || (reach[x, a] && reach[a, x]) }
    BEGIN {
      n = split(layers, rows, "\n")
      for (i = 1; i <= n; ++i) { k = split(rows[i], names, " "); for (j = 1; j <= k; ++j) level[names[j]] = i }
    }
    {
      file = $0; sub(/:.*/, "", file); sub("^" root "/", "", file)
      if (file ~ /^src\//) file = substr(file, 5)
      if (file !~ /\//) next
      from = room(file)
      to = $0; sub(/^[^"]*"/, "", to); sub(/".*/, "", to)
      to = room(to)
      if (from == to) next
      rooms[from]; rooms[to]
      if (!((from, to) in edge)) edge[from, to] = $0
    }
    END {
      bad = 0
      for (r in rooms) if (!(r in level)) { printf "room %s/ has no layer in scripts/check_includes.sh\n", r; bad = 1 }
      for (e in edge) {
        split(e, ends, SUBSEP)
        if ((ends[1] in level) && (ends[2] in level) && level[ends[2]] >= level[ends[1]]) {
          printf "%s/ includes %s/, which is not below it:\n  %s\n", ends[1], ends[2], edge[e]; bad = 1
        }
      }
      for (a in rooms) for (b in rooms) reach[a, b] = ((a, b) in edge)
      for (k in rooms) for (a in rooms) if (reach[a, k]) for (b in rooms) if (reach[k, b]) reach[a, b] = 1
      for (a in rooms) {
        if (a in done) continue
        members = ""; size = 0
        for (b in rooms) if (with(b, a)) { done[b]; members = members " " b "/"; ++size }
        if (size < 2) continue
        printf "include cycle between rooms:%s\n", members
        for (e in edge) {
          split(e, ends, SUBSEP)
          if (with(ends[1], a) && with(ends[2], a)) printf "  %s\n", edge[e]
        }
        bad = 1
      }
      if (bad) exit 1
      count = 0; arrows = 0
      for (a in rooms) ++count
      for (e in edge) ++arrows
      printf "includes: %d rooms, %d arrows, every one down the layers, no cycle\n", count, arrows
    }'
