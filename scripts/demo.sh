#!/usr/bin/env bash
# Logs in to the simulated Tarvox network with tarvox-cli: starts
# tarvox-sim --demo on 127.77.0.x, points a fresh configuration folder and the
# simulated platform at it, logs in, shows the status, logs out, and stops
# the simulator. With a display ($DISPLAY or $WAYLAND_DISPLAY) and the desktop
# client built, the window opens instead and logs in by itself; the demo ends
# when the window is closed. Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cli="$build/source/frontend/cli/tarvox-cli"
[ -x "$cli" ] || { echo "demo: $cli is not built" >&2; exit 1; }

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The one adapter the simulated platform reports: the demo site's terminal.
cat > "$work/platform.json" <<'JSON'
{
  "adapters": [
    {"interface": "sim0", "description": "Tarvox Sim Wi-Fi (Wireless)",
     "mac": "02:77:00:00:00:64", "dhcp": true,
     "ip": "127.77.0.100", "mask": "255.255.255.0",
     "gateway": "127.77.0.1", "dns": "127.77.0.53", "connection": "Tarvox"}
  ],
  "system": "Debian GNU/Linux 12 (bookworm), 64-bit"
}
JSON
printf '[Parameters]\nDebugLevel=6\nLatestUsername=demo\n' > "$work/Config.ini"

tools/tarvox-sim/tarvox-sim --demo --write-deploy "$work/deploy.ini" > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
  grep -q '^READY' "$work/sim.out" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.out" >&2; exit 1; }
  sleep 0.1
done
grep -q '^READY' "$work/sim.out" || { echo "demo: tarvox-sim did not start" >&2; exit 1; }
echo "== tarvox-sim: the simulated Tarvox network is up on 127.77.0.x"

export TARVOX_SIM_PLATFORM="$work/platform.json"
export TARVOX_PASSWORD=Demo-1234

gui="$build/source/frontend/qt/app/tarvoxassist"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$gui" ]; then
  echo "== tarvoxassist: the window logs in as demo by itself; close it to end the demo"
  set +e
  "$gui" --config-dir "$work"
  echo "(exit code $?)"
  set -e
  echo
  echo "== demo finished"
  exit 0
fi
run() {
  echo
  echo "== tarvox-cli $*"
  set +e
  "$cli" "$@" --config-dir "$work" --user demo
  local rc=$?
  set -e
  echo "(exit code $rc)"
  return $rc
}
run login
run status
run logout
echo
echo "== demo finished"
