#!/usr/bin/env bash
# Checks what an operator gets: the manual pages render without warnings,
# `cmake --install` puts the programs and pages in place, and the Debian
# package built by CPack installs both programs and the pages; the packaged
# twitswat, run detached from any terminal on a scratch copy of the sample
# board, ends with status 0 and marks exactly the headers of listed senders.
#
# Usage: scripts/package_check.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=$(cd "${1:-build}" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }
# Bytes of a file as one string of hex pairs: hexof FILE [SKIP COUNT].
hexof() {
  if [ $# -eq 3 ]; then od -An -v -tx1 -j "$2" -N "$3" "$1"; else od -An -v -tx1 "$1"; fi | tr -d ' \n'
}

# -- manual pages ----------------------------------------------------------
# Each must render with every groff warning on, in a UTF-8 and a plain ASCII
# locale, and man must find nothing to complain about either.
for page in man/twitswat.1 man/msgbase.1; do
  for dev in utf8 ascii; do
    out=$(groff -man -ww -T"$dev" -z "$page" 2>&1) || fail "groff -T$dev failed on $page"
    [ -z "$out" ] || fail "groff -T$dev warns on $page: $out"
  done
  if command -v man >/dev/null 2>&1; then
    for loc in C.UTF-8 C; do
      out=$(LC_ALL=$loc MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
        fail "man -l failed on $page"
      [ -z "$out" ] || fail "man --warnings ($loc) warns on $page: $out"
    done
  fi
done
echo "package check: manual pages render without warnings"

# -- cmake --install -------------------------------------------------------
cmake --build "$build" >/dev/null
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in bin/twitswat bin/msgbase; do
  [ -x "$scratch/prefix/$f" ] || fail "cmake --install: no $f"
done
for p in twitswat msgbase; do
  ls "$scratch/prefix/share/man/man1/$p.1"* >/dev/null 2>&1 || fail "cmake --install: no $p(1)"
done
for f in twitswat.service twitswat.timer twitswat.crontab twitswat-cron twitswat.logrotate; do
  [ -f "$scratch/prefix/share/doc/twitswat/examples/$f" ] || fail "cmake --install: no example $f"
done
grep -qx "ExecStart=$scratch/prefix/bin/twitswat" "$scratch/prefix/share/doc/twitswat/examples/twitswat.service" ||
  fail "cmake --install: the example service does not start $scratch/prefix/bin/twitswat"
echo "package check: cmake --install puts programs, pages and examples in place"

# -- the Debian package ----------------------------------------------------
# CPack gives the package's directories the modes the umask leaves.
(umask 022 && cd "$build" && cpack -G DEB -B "$scratch/pkg" >/dev/null) || fail "cpack -G DEB failed"
deb=$(ls "$scratch"/pkg/twitswat_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no twitswat_*.deb"
[ "$(dpkg-deb -f "$deb" Package)" = twitswat ] || fail "package name is not twitswat"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package has no Maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "package has no Description"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/twitswat ./usr/bin/msgbase \
         ./usr/share/man/man1/twitswat.1 ./usr/share/man/man1/msgbase.1 \
         ./usr/share/doc/twitswat/examples/twitswat.service \
         ./usr/share/doc/twitswat/examples/twitswat.timer \
         ./usr/share/doc/twitswat/examples/twitswat.crontab \
         ./usr/share/doc/twitswat/examples/twitswat-cron \
         ./usr/share/doc/twitswat/examples/twitswat.logrotate; do
  grep -q " $f\(\.gz\)\?\$" <<<"$contents" || fail "package lacks $f"
done
root=$scratch/root
dpkg -x "$deb" "$root"
grep -qx "ExecStart=/usr/bin/twitswat" "$root/usr/share/doc/twitswat/examples/twitswat.service" ||
  fail "the package's example service does not start /usr/bin/twitswat"
grep -qx "User=bbs" "$root/usr/share/doc/twitswat/examples/twitswat.service" ||
  fail "the package's example service does not name its user"
for p in twitswat msgbase; do
  page=$(ls "$root/usr/share/man/man1/$p.1"*)
  if command -v man >/dev/null 2>&1; then
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
      fail "packaged $p(1) does not render"
    [ -z "$out" ] || fail "packaged $p(1) warns: $out"
  fi
done
echo "package check: $(basename "$deb") holds both programs, both pages and the examples"

# The programs are stripped, debug information left out; the package says
# under what terms it comes, in Debian's machine-readable format; lintian
# finds no error in it.
for p in twitswat msgbase; do
  desc=$(file -b "$root/usr/bin/$p")
  case $desc in
    *", stripped"*) ;;
    *) fail "packaged $p is not stripped: $desc" ;;
  esac
  ! grep -q debug_info <<<"$desc" || fail "packaged $p carries debug information"
done
copyright=$root/usr/share/doc/twitswat/copyright
[ -f "$copyright" ] || fail "package lacks /usr/share/doc/twitswat/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright file is not in the machine-readable format"
grep -q '^License: Expat' "$copyright" || fail "copyright file does not give the MIT (Expat) licence"
[ -f "$root/usr/share/doc/twitswat/changelog.gz" ] || fail "package lacks its changelog.gz"
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (see scripts/packages-test.txt)"
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
! grep -q '^E: ' <<<"$report" || fail "lintian reports errors:"$'\n'"$(grep '^E: ' <<<"$report")"
[ -z "$report" ] || echo "$report" | sed 's/^/package check: lintian: /'
echo "package check: programs stripped, copyright and changelog present, lintian reports no errors"

# -- a run of the packaged program on a scratch board ----------------------
twitswat=$root/usr/bin/twitswat
msgbase=$root/usr/bin/msgbase
board=$scratch/board
mkdir -p "$board" "$scratch/cwd"
if [ -f sample/board.txt ] && [ -f sample/TWITSWAT.LST ]; then
  "$msgbase" make sample/board.txt "$board/MSGHDR.BBS" >/dev/null
  cp sample/TWITSWAT.LST "$board/TWITSWAT.LST"
else
  cat >"$scratch/board.txt" <<'EOF'
# number|sender|addressee|attribute|subject
1|Joe Twit|All|0|Buy my stuff
2|Sally Sysop|All|0|Board rules
3|joe twit|Sally Sysop|0|Not the same name: case counts
4|Joe Twit |All|0|Not the same name: a trailing space
5|Spammy McSpam|Sally Sysop|2|Again
6|Joe Twit|Sally Sysop|1|Already marked: reported again
EOF
  "$msgbase" make "$scratch/board.txt" "$board/MSGHDR.BBS" >/dev/null
  printf 'Joe Twit\r\nSpammy McSpam\r\n' >"$board/TWITSWAT.LST"
fi
cp "$board/MSGHDR.BBS" "$scratch/MSGHDR.orig"

# The list's names in hex, read by the program's rules: a line ends at CR
# (a LF right after it is part of the line end), the data end at Ctrl-Z,
# the first line is a name even when empty, later empty lines are skipped,
# only the first 255 bytes of a line count.
names=$(hexof "$board/TWITSWAT.LST" | fold -w2 | awk '
  BEGIN { line = ""; n = 0; first = 1; lf_ok = 0 }
  $0 == "1a" { exit }
  $0 == "0a" && lf_ok { lf_ok = 0; next }
  { lf_ok = 0 }
  $0 == "0d" { if (first || n > 0) print "[" line "]"; first = 0; line = ""; n = 0; lf_ok = 1; next }
  { if (n < 255) { line = line $0; n++ } }
  END { if (first || n > 0) print "[" line "]" }')

size=$(stat -c %s "$board/MSGHDR.BBS")
[ $((size % 187)) -eq 0 ] || fail "sample header file is not whole 187-byte records"
records=$((size / 187))
[ "$records" -gt 0 ] || fail "sample header file holds no header"
expected=()
for ((i = 0; i < records; i++)); do
  field=$(hexof "$board/MSGHDR.BBS" $((187 * i + 78)) 36)
  len=$((16#${field:0:2}))
  [ "$len" -le 35 ] || len=35
  sender=${field:2:$((2 * len))}
  if grep -qxF "[$sender]" <<<"$names"; then expected+=("$i"); fi
done
[ "${#expected[@]}" -gt 0 ] || fail "no header of the sample board is from a listed sender"
# The packaged msgbase foresees the same marks.
preview=$("$msgbase" preview "$board/MSGHDR.BBS" "$board/TWITSWAT.LST" | tail -n 1)
[ "$preview" = "${#expected[@]} of $records header(s) would be marked." ] ||
  fail "msgbase preview foresees something else: $preview"

# Detached from any terminal, in a working directory without a list file,
# with the board given in RA only.
run() {
  (cd "$scratch/cwd" && env -u QBBS RA="$1" setsid -w "$twitswat" </dev/null >"$scratch/out" 2>&1)
}
status=0
run "$board" || status=$?
[ "$status" -eq 0 ] || fail "installed twitswat ended with status $status: $(cat "$scratch/out")"

# Exactly byte 24 of each expected header became 1; nothing else changed.
want=""
for i in "${expected[@]}"; do
  [ "$(hexof "$board/MSGHDR.BBS" $((187 * i + 24)) 1)" = 01 ] ||
    fail "header $i from a listed sender was not marked"
  old=$(hexof "$scratch/MSGHDR.orig" $((187 * i + 24)) 1)
  [ "$old" = 01 ] || want+="$((187 * i + 25))"$'\n'
done
got=$(cmp -l "$scratch/MSGHDR.orig" "$board/MSGHDR.BBS" | awk '{ print $1 }' || true)
[ "$got" = "${want%$'\n'}" ] || fail "changed bytes of MSGHDR.BBS are not exactly the marks"
log=$board/TWITSWAT.LOG
[ -f "$log" ] || fail "no TWITSWAT.LOG created"
grep -q $'^Log created ' "$log" || fail "new log lacks its Created line"
[ "$(grep -c $'^ Msg: ' "$log")" -eq "${#expected[@]}" ] || fail "log lines do not match the marks"
[ "$(tail -n 1 "$log")" = $'----\r' ] || fail "log entry lacks its ---- trailer"
echo "package check: packaged twitswat marked ${#expected[@]} of $records headers, status 0"

# A second run, with the board written the DOS way, appends to the log and
# reports the same headers again.
status=0
run "C:$(tr / '\\' <<<"$board")" || status=$?
[ "$status" -eq 0 ] || fail "second run ended with status $status: $(cat "$scratch/out")"
[ "$(grep -c $'^ Started ' "$log")" -eq 1 ] || fail "second run did not append a Started line"
[ "$(grep -c $'^----\r$' "$log")" -eq 2 ] || fail "second run did not end its log entry"
[ "$(grep -c $'^ Msg: ' "$log")" -eq $((2 * ${#expected[@]})) ] ||
  fail "second run did not report the same headers"
echo "package check: a second run (RA as C:\\...) appended its entry to the log"
