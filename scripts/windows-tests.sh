#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine, inside a network namespace
# of the run's own (scripts/wine-namespace.sh) with an Xvfb display of its
# own: the test binaries through ctest, then the Windows programs against
# tarvox-sim (tests/windows): tarvox-cli.exe beside the Linux build of the
# same sources when LINUX_CLI names that build, and the windows, whose
# screenshots land in <build>/screenshots.
# Usage: scripts/windows-tests.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/windows}")
jobs=${TARVOX_WINE_JOBS:-$(nproc)}
export LINUX_CLI=${LINUX_CLI:-}
export WINDOWS_CLI="$build/source/frontend/cli/tarvox-cli.exe"
export WINDOWS_BUILD="$build"
export WINDOWS_SHOTS_DIR="$build/screenshots"
export WINE_XVFB=1

bash scripts/wine-namespace.sh "$build" bash -c '
set -euo pipefail
# The Wine server can die on an assertion in its socket polling
# (server/sock.c, complete_async_poll), leaving every test that was running
# hung until its time-out; a test that timed out runs once more, against a
# fresh server. One that hangs of itself times out twice and fails.
ctest --test-dir "$1" --output-on-failure -j "$2" --timeout 300 --repeat after-timeout:2
[ -n "$LINUX_CLI" ] ||
  echo "windows-tests: LINUX_CLI is not set: tarvox-cli.exe is not compared with the Linux build"
/usr/bin/python3 -m pytest -q -p no:cacheprovider -rs tests/windows
' windows-tests "$build" "$jobs"
