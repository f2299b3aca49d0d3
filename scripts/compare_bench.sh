#!/usr/bin/env bash
# Two builds of twitswat side by side in one benchmark run: whole runs
# without a terminal, interleaved round by round so that both see the same
# machine, on a base of HEADERS headers (default 1,000,000) in DIR (default
# the temporary directory; give an ext4 and a tmpfs directory in turn).
#
#   scripts/compare_bench.sh OLD NEW [DIR [HEADERS [ROUNDS]]]
#
# Measures, for each program, on the same file, with the log kept between
# runs as a sysop's runs keep it:
#   - a whole run that marks nothing (a list whose name no header has);
#   - a whole run with a hit in every 100th header (already marked by the
#     first round, as a nightly run finds them), and from the two the cost
#     per hit: (with hits - without) / hits;
#   - the peak resident memory of each (ru_maxrss of the child).
# Each figure is the median of ROUNDS rounds (default 15); the ratios are
# NEW / OLD.
set -euo pipefail
old=$(realpath "${1:?usage: compare_bench.sh OLD NEW [DIR [HEADERS [ROUNDS]]]}")
new=$(realpath "${2:?usage: compare_bench.sh OLD NEW [DIR [HEADERS [ROUNDS]]]}")
exec python3 - "$old" "$new" "${3:-${TMPDIR:-/tmp}}" "${4:-1000000}" "${5:-15}" <<'PY'
import os, resource, shutil, statistics, struct, subprocess, sys, tempfile, time

old, new, place, records, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
SIZE = 187

def header(number, sender):
    r = bytearray(SIZE)
    r[0:2] = struct.pack("<h", number % 32768)
    r[78] = len(sender); r[79:79 + len(sender)] = sender
    r[42] = 3; r[43:46] = b"All"
    return bytes(r)

plain, twit = header(1, b"Good Caller"), header(2, b"Twit")
hits = records // 100

def board(name, list_text):
    d = tempfile.mkdtemp(prefix="twitswat-bench-" + name + "-", dir=place)
    with open(os.path.join(d, "MSGHDR.BBS"), "wb") as f:
        piece = (plain * 99 + twit) * 1000
        for _ in range(records // 100_000): f.write(piece)
        f.write((plain * 99 + twit) * ((records % 100_000) // 100))
    with open(os.path.join(d, "MSGINFO.BBS"), "wb") as f: f.write(bytes(406))
    with open(os.path.join(d, "TWITSWAT.LST"), "wb") as f: f.write(list_text)
    return d

def run(program, d):
    t = time.perf_counter()
    p = subprocess.run([program], env=dict(os.environ, RA=d), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - t
    if p.returncode != 0: sys.exit(f"{program} ended with {p.returncode} on {d}")
    return elapsed

# One board per program and case, so that each keeps its own log.
boards = {(prog, case): board(f"{i}{case}", b"Twit\r\n" if case == "hits" else b"Nobody\r\n")
          for i, prog in enumerate((old, new)) for case in ("none", "hits")}
times = {key: [] for key in boards}
for key, d in boards.items(): run(key[0], d)  # warm the cache, make the logs, mark the hits
for _ in range(rounds):
    for key, d in boards.items(): times[key].append(run(key[0], d))

# Peak memory, each program alone (GNU time's maximum resident set size,
# from wait4, which counts the file pages its mappings hold).
def peak(program, d):
    p = subprocess.run(["/usr/bin/time", "-f", "%M", program], env=dict(os.environ, RA=d),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return int(p.stderr.strip().splitlines()[-1]) / 1024

med = {k: statistics.median(v) for k, v in times.items()}
fs = subprocess.run(["stat", "-f", "-c", "%T", place], capture_output=True, text=True).stdout.strip()
print(f"{records:,} headers on {place} ({fs}), {rounds} rounds, load {os.getloadavg()[0]:.1f}")
for case, label in (("none", "whole run, no hits"), ("hits", f"whole run, {hits:,} hits")):
    o, n = med[(old, case)], med[(new, case)]
    print(f"  {label:28s} old {o * 1000:8.2f} ms  new {n * 1000:8.2f} ms  new/old {n / o:.3f}")
po = (med[(old, "hits")] - med[(old, "none")]) / hits * 1e6
pn = (med[(new, "hits")] - med[(new, "none")]) / hits * 1e6
print(f"  {'per hit':28s} old {po:8.3f} us  new {pn:8.3f} us  new/old {pn / po:.3f}")
for case in ("none", "hits"):
    print(f"  peak memory, {case:4s}: old {peak(old, boards[(old, case)]):7.1f} MB  "
          f"new {peak(new, boards[(new, case)]):7.1f} MB")
for d in boards.values(): shutil.rmtree(d)
PY
