#!/usr/bin/env bash
# Stress runs of the live board, outside the unit suite.
#
#   scripts/live_cut_stress.sh [PROGRAM [RUNS [MODE [DIR]]]]
#
# PROGRAM defaults to build/twitswat, RUNS to 20, MODE to cut. DIR is where
# the boards are made; by default the runs alternate between the temporary
# directory and /dev/shm when that is a tmpfs.
#
# MODE cut: a run marks a base of 300,000 headers, every one from a listed
# sender, while another program cuts the base to a whole number of headers
# at a random moment (the marks then land behind, at and ahead of the cut).
# Every run must leave the base at exactly the cut size: a mark never
# extends the file.
#
# The other modes run another program of the board beside the run, on a
# base of 100,000 headers, every tenth from the listed sender "Twit", the
# rest from unlisted callers, and count the headers from unlisted callers
# that the run left marked (byte 24 = 1): every one is a wrong mark.
#   rewrite-lock  a node rewriting listed senders' slots with unlisted
#                 callers' headers, each write under the base's lock (an
#                 fcntl write lock on byte 407 of MSGINFO.BBS)
#   packer-lock   an in-place packer moving every header one slot down,
#                 a piece at a time, each piece under the lock
#   append-lock   a node appending headers, half of them listed, each
#                 under the lock
#   rewrite       the slot rewriter without the lock, at full speed
#   rewrite-stop  the same, with the run stopped (SIGSTOP) while the
#                 rewriter works, then continued
#   packer        the packer without the lock
# Writers that keep the lock also say the longest they waited for it: the
# longest the run held it while they wanted it.
#
# Prints one line per run and a summary; the status is 0 only when no run
# failed (a cut base grown, or any header from an unlisted caller marked).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/twitswat}")
runs=${2:-20}
mode=${3:-cut}

places=("${TMPDIR:-/tmp}")
if [ -n "${4:-}" ]; then
  places=("$4")
elif [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
  places+=(/dev/shm)
fi

if [ "$mode" != cut ]; then
  exec python3 - "$program" "$runs" "$mode" "${places[@]}" <<'PY'
import fcntl, os, random, shutil, signal, struct, subprocess, sys, tempfile, time

program, runs, mode, places = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
RECORDS, SIZE, ATTR, FROM = 100_000, 187, 24, 78
locked = mode.endswith("-lock")

def header(number, sender, attr=0):
    r = bytearray(SIZE)
    r[0:2] = struct.pack("<h", number)
    r[ATTR] = attr
    r[FROM] = len(sender)
    r[FROM + 1:FROM + 1 + len(sender)] = sender
    r[42] = 3; r[43:46] = b"All"
    return bytes(r)

BASE = b"".join(header(i % 30000, b"Twit" if i % 10 == 0 else b"Good Caller")
                for i in range(RECORDS))

class Lock:
    """The base's lock as the board's other programs keep it: a classic
    fcntl write lock on byte 407 of MSGINFO.BBS, waited for."""
    def __init__(self, board):
        self.fd = os.open(os.path.join(board, "MSGINFO.BBS"), os.O_RDWR) if locked else -1
        self.longest = 0.0
    def __enter__(self):
        if self.fd >= 0:
            t = time.monotonic()
            fcntl.lockf(self.fd, fcntl.LOCK_EX, 1, 407)
            self.longest = max(self.longest, time.monotonic() - t)
    def __exit__(self, *a):
        if self.fd >= 0:
            fcntl.lockf(self.fd, fcntl.LOCK_UN, 1, 407)

def rewriter(fd, lock, deadline, rng):
    n = 0
    while time.monotonic() < deadline:
        slot = rng.randrange(0, RECORDS, 10)   # a listed sender's slot
        with lock:
            os.pwrite(fd, header(21000 + n % 1000, b"Innocent Caller"), slot * SIZE)
        n += 1

def packer(fd, lock, deadline, rng):
    # Moves every header one slot down, 64 headers a piece, over and over.
    while time.monotonic() < deadline:
        for at in range(0, RECORDS - 1, 64):
            if time.monotonic() >= deadline: return
            with lock:
                piece = os.pread(fd, SIZE * 65, at * SIZE + SIZE)
                os.pwrite(fd, piece, at * SIZE)

def appender(fd, lock, deadline, rng):
    n = 0
    while time.monotonic() < deadline:
        with lock:
            end = os.fstat(fd).st_size
            os.pwrite(fd, header(20000 + n % 1000,
                                 b"Twit" if n % 2 else b"Innocent Caller"), end)
        n += 1

writers = {"rewrite": rewriter, "packer": packer, "append": appender}
work = writers[mode.replace("-lock", "").replace("-stop", "")]

bad_runs = wrong_total = 0
longest = 0.0
for i in range(1, runs + 1):
    place = places[i % len(places)]
    board = tempfile.mkdtemp(prefix="twitswat-stress-", dir=place)
    path = os.path.join(board, "MSGHDR.BBS")
    with open(path, "wb") as f: f.write(BASE)
    with open(os.path.join(board, "MSGINFO.BBS"), "wb") as f: f.write(bytes(406))
    with open(os.path.join(board, "TWITSWAT.LST"), "wb") as f: f.write(b"Twit\r\n")
    rng = random.Random(i)
    lock = Lock(board)
    fd = os.open(path, os.O_RDWR)
    env = dict(os.environ, RA=board)
    run = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    time.sleep(rng.uniform(0, 0.02))
    if mode.endswith("-stop"):
        os.kill(run.pid, signal.SIGSTOP)
        work(fd, lock, time.monotonic() + 0.05, rng)
        os.kill(run.pid, signal.SIGCONT)
    work(fd, lock, time.monotonic() + rng.uniform(0.02, 0.2), rng)
    status = run.wait()
    os.close(fd)
    if lock.fd >= 0: os.close(lock.fd)
    longest = max(longest, lock.longest)
    data = open(path, "rb").read()
    wrong = 0
    for at in range(0, len(data) - SIZE + 1, SIZE):
        h = data[at:at + SIZE]
        if h[ATTR] == 1 and h[FROM + 1:FROM + 1 + h[FROM]] != b"Twit": wrong += 1
    wrong_total += wrong
    bad_runs += wrong > 0
    print(f"run {i} on {place}: status {status}, unlisted headers marked: {wrong}")
    shutil.rmtree(board)
print(f"{mode}: {bad_runs} of {runs} runs marked a header from an unlisted caller "
      f"({wrong_total} headers)" +
      (f"; longest wait of the writer for the lock {longest * 1000:.1f} ms" if locked else ""))
sys.exit(1 if bad_runs else 0)
PY
fi

records=300000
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
