#!/usr/bin/env bash
# The client's main job: install what is missing, build, and log in.
#
#   scripts/run.sh           log in to the built-in simulated Tarvox network
#                            (tools/tarvox-sim on loopback), show the status,
#                            log out again; with a display, in the window
#   scripts/run.sh --real [tarvox-cli options]
#                            log in on this machine's real Tarvox network
#                            (deploy.ini and Config.ini as tarvox-cli reads them)
#
# The simulated network is the default on purpose: finding out whether a real
# Tarvox network is there means talking to the machine's gateway, which only
# happens when asked for.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release

if [ "${1:-}" = "--real" ]; then
  shift
  exec build/release/source/frontend/cli/tarvox-cli login "$@"
fi
exec bash scripts/demo.sh build/release
