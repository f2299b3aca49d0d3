#!/bin/sh
# The demo: builds the programs, makes the sample board's message base in a
# scratch copy of the board, runs twitswat on it, then lists the headers
# (the marked ones show as deleted) and shows the activity log.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}

# Ninja for a new build directory; an existing one keeps its generator.
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  cmake -S . -B "$build" -G Ninja >/dev/null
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
