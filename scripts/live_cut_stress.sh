#!/usr/bin/env bash
# A stress run of the live board, outside the unit suite: a run marking a
# base of 300,000 headers, every one from a listed sender, while another
# program cuts the base to a whole number of headers at a random moment
# (the marks then land behind, at and ahead of the cut). Every run must
# leave the base at exactly the cut size: a mark never extends the file.
# Alternates between the temporary directory and /dev/shm when that is a
# tmpfs.
#
#   scripts/live_cut_stress.sh [PROGRAM [RUNS]]
#
# PROGRAM defaults to build/twitswat, RUNS to 20. Prints one line per run
# and the count of runs that left the base at the cut size; the status is
# 0 only when all did.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/twitswat}")
runs=${2:-20}
records=300000

places=("${TMPDIR:-/tmp}")
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  places+=(/dev/shm)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/base" "$records" <<'PY'
import sys
r = bytearray(187); r[78] = 4; r[79:83] = b"Twit"
with open(sys.argv[1], "wb") as f:
    f.write(bytes(r) * int(sys.argv[2]))
PY

good=0
for ((i = 1; i <= runs; i++)); do
  place=${places[$((i % ${#places[@]}))]}
  board=$(mktemp -d "$place/twitswat-stress-XXXXXX")
  cp "$work/base" "$board/MSGHDR.BBS"
  printf 'Twit\r\n' > "$board/TWITSWAT.LST"
  cut=$((187 * (50000 + RANDOM * 7)))       # 50,000 to about 279,000 headers
  pause=$(printf '0.%03d' $((50 + RANDOM % 450)))
  RA=$board setsid -w "$program" </dev/null >"$board/out" 2>&1 &
  pid=$!
  sleep "$pause"
  truncate -s "$cut" "$board/MSGHDR.BBS"
  status=0
  wait "$pid" || status=$?
  size=$(stat -c %s "$board/MSGHDR.BBS")
  if [ "$size" -eq "$cut" ]; then
    good=$((good + 1)); verdict=ok
  else
    verdict=GREW
  fi
  echo "run $i on $place: cut at ${pause}s to $cut bytes, left $size, status $status: $verdict"
  rm -rf "$board"
done
echo "$good of $runs runs left the base at the cut size"
[ "$good" -eq "$runs" ]
