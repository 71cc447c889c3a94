#!/usr/bin/env bash
# tarvox-cli.exe watch under Wine against tarvox-sim with random faults and
# dropped logins, inside a network namespace of its own; prints its figures.
# Usage: scripts/windows-watch.sh [SECONDS] [build dir] [Linux tarvox-cli]
# With a Linux tarvox-cli as the third argument, the same run (same seed)
# follows with it, as a reference.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=$(realpath "${2:-build/windows}")
bash scripts/wine-namespace.sh "$build" /usr/bin/python3 bench/windows_watch.py \
  "$build/source/frontend/cli/tarvox-cli.exe" "$seconds"
if [ -n "${3:-}" ]; then
  bash scripts/wine-namespace.sh "$build" /usr/bin/python3 bench/windows_watch.py \
    "$(realpath "$3")" "$seconds"
fi
