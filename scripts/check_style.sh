#!/usr/bin/env bash
# Keeps the habits the compiler does not: every source file is built (named
# in a CMakeLists.txt), laid out as .clang-format says, and clean under the
# checks of .clang-tidy. Usage: scripts/check_style.sh BUILD_DIR, where
# BUILD_DIR was configured with CMAKE_EXPORT_COMPILE_COMMANDS=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/check_style.sh BUILD_DIR}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
format=$(command -v clang-format-14 || command -v clang-format || true)
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
[ -n "$format" ] && [ -n "$tidy" ] || { echo "check_style: clang-format-14 and clang-tidy-14 are needed (scripts/packages-test.txt)" >&2; exit 2; }

status=0
# A source file no CMakeLists.txt names would silently go unbuilt.
while read -r file; do
  dir=$(dirname "$file")
  name=$(basename "$file")
  listed=false
  while [ "$dir" != "." ] && [ -n "$dir" ]; do
    if [ -f "$dir/CMakeLists.txt" ] && grep -qE "(^|[ /])${name//./\\.}( |\$|\))" "$dir/CMakeLists.txt"; then listed=true; break; fi
    dir=$(dirname "$dir")
  done
  if ! $listed && grep -qE "(^|[ ])${file//./\\.}( |\$|\))" CMakeLists.txt; then listed=true; fi
  if ! $listed; then echo "check_style: $file is in no CMakeLists.txt" >&2; status=1; fi
done < <(git ls-files '*.cc')

# Layout: any difference from .clang-format is a failure, shown as the diff.
mapfile -t sources < <(git ls-files '*.cc' '*.h')
if ! "$format" --dry-run --Werror "${sources[@]}" 2>/tmp/check_style.$$; then
  head -n 40 /tmp/check_style.$$ >&2
  echo "check_style: layout differs from .clang-format (run: $format -i \$(git ls-files '*.cc' '*.h'))" >&2
  status=1
fi
rm -f /tmp/check_style.$$

# The checks of .clang-tidy on every file the build compiles (the fuzzers
# are built with clang alone, elsewhere).
found=$(git ls-files '*.cc' | grep -v '^fuzz/' |
  xargs -n 8 -P "$jobs" "$tidy" -p "$build" --quiet 2>&1 | grep -E 'warning:|error:' || true)
if [ -n "$found" ]; then
  printf '%s\n' "$found" >&2
  echo "check_style: clang-tidy found the above" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "style: every source built, laid out as .clang-format says, clean under .clang-tidy"
exit "$status"
