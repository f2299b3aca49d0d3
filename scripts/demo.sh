#!/bin/sh
# The demo: builds the programs, makes the sample board's message base in a
# scratch copy of the board, runs twitswat on it, then lists the headers
# (the marked ones show as deleted) and shows the activity log. First
# installs the Debian packages of scripts/packages-demo.txt that are missing
# (as root; any other user is told the one command to run).
set -eu
cd "$(dirname "$0")/.."
scripts/install-packages.sh scripts/packages-demo.txt
root=$PWD
build=${BUILD_DIR:-build}

# Ninja for a new build directory; an existing one keeps its generator and
# settings. A new one builds the programs only: the tests and benchmarks
# need packages the demo does not (scripts/test.sh turns them on).
if [ ! -f "$build/CMakeCache.txt" ]; then
  if command -v ninja >/dev/null 2>&1; then
    cmake -S . -B "$build" -G Ninja -DTWITSWAT_TESTS=OFF -DTWITSWAT_BENCH=OFF >/dev/null
  else
    cmake -S . -B "$build" -DTWITSWAT_TESTS=OFF -DTWITSWAT_BENCH=OFF >/dev/null
  fi
else
  cmake -S . -B "$build" >/dev/null
fi
cmake --build "$build" --target twitswat msgbase >/dev/null

mkdir -p scratch
board=$(mktemp -d "$PWD/scratch/board.XXXXXX")
cp sample/TWITSWAT.LST "$board/"
"$build/msgbase" make sample/board.txt "$board/MSGHDR.BBS"

# From inside the board directory, so no other TWITSWAT.LST is found first.
status=0
(cd "$board" && RA="$board" "$root/$build/twitswat") || status=$?
echo
echo "twitswat ended with status $status; the board is in $board"

echo
echo "== msgbase list $board/MSGHDR.BBS"
"$build/msgbase" list "$board/MSGHDR.BBS"

echo
echo "== $board/TWITSWAT.LOG (code page 437, shown as UTF-8)"
if command -v iconv >/dev/null 2>&1; then
  iconv -f CP437 -t UTF-8 "$board/TWITSWAT.LOG" | tr -d '\r'
else
  tr -d '\r' < "$board/TWITSWAT.LOG"
fi
