#!/usr/bin/env bash
# Runs a command in a network namespace of its own (loopback only) with the
# Wine prefix of a Windows build folder, so nothing the command or Wine does
# can reach this machine's network or resolver.
# Usage: [WINE_XVFB=1] scripts/wine-namespace.sh BUILD_DIR COMMAND [ARG...]
#
# WINE_XVFB=1 also gives the command a display of its own: an Xvfb started
# inside the namespace (DISPLAY is exported), with the prefix set up for
# windows that can be looked at: Wine draws the title bars itself, and the
# dialog fonts link to an installed CJK face so Chinese texts show.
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
xvfb_pid=
finish() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap finish EXIT
if [ "${WINE_XVFB:-}" = 1 ]; then
  # Xvfb picks a free display itself and writes its number to the pipe.
  exec {display_fd}<> <(:)
  Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -nolisten unix \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 display_number <&"$display_fd"
  exec {display_fd}>&-
  export DISPLAY=":$display_number"
  system_link="wqy-microhei.ttc,WenQuanYi Micro Hei"
  for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft YaHei" "Segoe UI"; do
    wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" \
      /v "$face" /t REG_MULTI_SZ /d "$system_link" /f >/dev/null 2>&1 || true
  done
  wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /t REG_SZ /d N /f \
    >/dev/null 2>&1 || true
fi
# Wine'"'"'s own services start with the first program of a session and live
# as long as the wineserver: start them here, away from the output pipes of
# the command (which would otherwise wait for them to close its output).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
"$@"
' wine-namespace "$@"
