#!/usr/bin/env bash
# Runs a command in a network namespace of its own (loopback only) with the
# Wine prefix of a Windows build folder, so nothing the command or Wine does
# can reach this machine's network or resolver.
# Usage: scripts/wine-namespace.sh BUILD_DIR COMMAND [ARG...]
#
# Wine programs do not open their own sockets, the wineserver of their prefix
# does: so the prefix belongs to the build folder, and its wineserver is
# started inside the namespace before the command and stopped inside it at
# the end.
set -euo pipefail
build=$(realpath "$1")
shift

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEARCH=win64

isolate=(unshare --net)
[ "$(id -u)" -eq 0 ] || isolate=(unshare --map-root-user --net)

exec "${isolate[@]}" -- bash -c '
set -euo pipefail
ip link set lo up
# A wineserver of this prefix left from an earlier run (or started by hand
# outside any namespace) would serve the command with its own network: end it.
wineserver -k 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-namespace: making the Wine prefix $WINEPREFIX" >&2
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi
wineserver -p
trap "wineserver -k || true" EXIT
# Wine'"'"'s own services start with the first program of a session and live
# as long as the wineserver: start them here, away from the output pipes of
# the command (which would otherwise wait for them to close its output).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
"$@"
' wine-namespace "$@"
