#!/usr/bin/env bash
# The client's main job: install what is missing, build, and log in.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release

echo
echo "TarvoxAssist is built under build/release."
echo "The authentication engine is not built yet. Once it is, this command starts"
echo "the simulated Tarvox network (tools/tarvox-sim) on loopback when no real"
echo "Tarvox network is there, and logs in against it: with the window when a"
echo "display is available, with tarvox-cli otherwise."
