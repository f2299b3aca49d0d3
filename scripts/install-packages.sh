#!/bin/sh
# Installs the Debian packages named in LIST (one a line, # starts a
# comment) that are missing. As root it installs them with apt-get; as any
# other user it prints the command that installs them, by sudo and, for a
# machine without sudo, by su, and fails.
#
# Usage: scripts/install-packages.sh LIST
set -eu
list=$1
wanted=$(sed 's/#.*//' "$list" | tr -s ' \t' '\n\n' | sed '/^$/d')
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "$0: no dpkg-query here; make sure these are installed:" $wanted >&2
  exit 0
fi
missing=""
for p in $wanted; do
  case $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true) in
    installed) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -n "$missing" ] || exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Some packages this needs are missing. Install them as root:" >&2
  if command -v sudo >/dev/null 2>&1; then
    echo "  sudo apt-get install -y --no-install-recommends$missing" >&2
    echo "or, where there is no sudo:" >&2
  fi
  echo "  su -c 'apt-get update && apt-get install -y --no-install-recommends$missing'" >&2
  exit 1
fi
echo "== installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Another apt may hold the package locks (a machine still running its first
# automatic updates): wait for them, up to five minutes, rather than fail.
# apt waits for the dpkg lock itself; the lists lock of `update` is waited
# for here, retrying while apt says that is what stopped it.
wait_lock="-o DPkg::Lock::Timeout=300"
update_errors=$(mktemp)
trap 'rm -f "$update_errors"' EXIT
tries=0
# shellcheck disable=SC2086
until apt-get $wait_lock update </dev/null 2>"$update_errors"; do
  status=$?
  cat "$update_errors" >&2
  tries=$((tries + 1))
  if ! grep -q 'Could not get lock' "$update_errors" || [ "$tries" -ge 30 ]; then
    exit "$status"
  fi
  echo "== another apt holds the package lists; waiting for it" >&2
  sleep 10
done
cat "$update_errors" >&2
# shellcheck disable=SC2086
apt-get $wait_lock install -y --no-install-recommends $missing </dev/null
