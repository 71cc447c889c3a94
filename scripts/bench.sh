#!/usr/bin/env bash
# Measures the client the way its users feel it and prints one table, each
# figure beside a reference that does the same job, measured in the same run
# on this machine, in turns with the client. Not part of the tests: figures
# depend on the machine and its load. bench/README.md says how each figure is
# measured.
#
#   scripts/bench.sh [--logins N] [--starts N] [--online-runs N]
#                    [--idle-seconds N] [--engine-idle-seconds N] [--only resume]
#
# Everything runs on loopback or between network namespaces the benchmark
# creates, against tools/tarvox-sim. Needs root: the client and its simulated
# sites run in network namespaces of their own, each with a resolv.conf
# naming its site's DNS server, so nothing the client sends or asks leaves
# them. A quick rough look: --logins 20 --starts 3 --online-runs 2
# --idle-seconds 30.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >/dev/null
bash scripts/build.sh release >/dev/null
exec /usr/bin/python3 bench/bench.py --build build/release "$@"
