#!/usr/bin/env bash
# Measures the client the way its users feel it and prints one table, each
# figure beside a reference measured in the same run on this machine. Not
# part of the tests: figures depend on the machine and its load.
#
#   scripts/bench.sh [--idle-seconds N] [--logins N] [--starts N]
#
# Everything runs on loopback against tools/tarvox-sim. Needs root: the
# client and its simulated sites run in network namespaces of their own, each
# with a resolv.conf naming its site's DNS server, so nothing the client sends
# or asks leaves them. The client is left alone for --idle-seconds (default
# 300).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh release >/dev/null
exec /usr/bin/python3 bench/bench.py --build build/release "$@"
