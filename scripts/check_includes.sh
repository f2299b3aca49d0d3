#!/usr/bin/env bash
# Fails when the folders of src/ include each other in a cycle, or when a
# file of the product includes the test support (testing/). Reads the
# `#include "folder/..."` lines of the product's files (tests and testing/
# are left out) and reports each group of folders that reach each other,
# with one include line for each arrow between them.
# Usage: scripts/check_includes.sh [source dir, default src]
set -euo pipefail
cd "$(dirname "$0")/.."
src=${1:-src}
[ -d "$src" ] || { echo "check_includes: no folder $src" >&2; exit 2; }

product=$({ grep -rHn '^#include "[^"/]*/' "$src" --include='*.h' --include='*.cc' || true; } |
  { grep -v -e '_test\.cc:' -e "^$src/testing/" || true; })

# The test support is built only into the tests: no product file reaches it.
if grep -e ':#include "testing/' <<<"$product"; then
  echo "check_includes: product files above include the test support (testing/)" >&2
  exit 1
fi

printf '%s\n' "$product" | { grep -v '^$' || true; } |
  awk -v src="$src" '
    # Whether folder x is in the cycle through folder a.
    function with(x, a) { return x == a || (reach[x, a] && reach[a, x]) }
    {
      file = $0; sub(/:.*/, "", file)
      from = substr(file, length(src) + 2); sub(/\/.*/, "", from)
      to = $0; sub(/^[^"]*"/, "", to); sub(/\/.*/, "", to)
      if (from == to || from ~ /\./) next
      dirs[from]; dirs[to]
      if (!((from, to) in edge)) edge[from, to] = $0
    }
    END {
      for (a in dirs) for (b in dirs) reach[a, b] = ((a, b) in edge)
      for (k in dirs) for (a in dirs) if (reach[a, k]) for (b in dirs) if (reach[k, b]) reach[a, b] = 1
      bad = 0
      for (a in dirs) {
        if (a in done) continue
        members = ""; size = 0
        for (b in dirs) if (with(b, a)) { done[b]; members = members " " b "/"; ++size }
        if (size < 2) continue
        printf "include cycle between folders:%s\n", members
        for (e in edge) {
          split(e, ends, SUBSEP)
          if (with(ends[1], a) && with(ends[2], a)) printf "  %s\n", edge[e]
        }
        bad = 1
      }
      if (bad) exit 1
      n = 0; for (a in dirs) ++n
      printf "includes: %d folders of %s/, no cycle\n", n, src
    }'
