#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine, inside a network namespace
# of the run's own (loopback only), so nothing a test or Wine does can reach
# this machine's network or resolver. Usage: scripts/windows-tests.sh [build dir]
#
# Wine programs do not open their own sockets, the wineserver of their prefix
# does: so the prefix belongs to the build folder, its wineserver is started
# inside the namespace before the first test and stopped inside it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/windows}")

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEARCH=win64
jobs=${TARVOX_WINE_JOBS:-$(nproc)}

isolate=(unshare --net)
[ "$(id -u)" -eq 0 ] || isolate=(unshare --map-root-user --net)

"${isolate[@]}" -- bash -s -- "$build" "$jobs" <<'INNER'
set -euo pipefail
build=$1
jobs=$2
ip link set lo up
# A wineserver of this prefix left from an earlier run (or started by hand
# outside any namespace) would serve the tests with its own network: end it.
wineserver -k 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-tests: making the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi
wineserver -p
trap 'wineserver -k || true' EXIT
# Wine's own services start with the first program of a session and live as
# long as the wineserver: start them here, away from ctest's output pipes
# (a test would otherwise wait for them to close its output).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
INNER
