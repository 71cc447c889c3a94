#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine, inside a network namespace
# of the run's own (scripts/wine-namespace.sh): the test binaries through
# ctest, then tarvox-cli.exe against tarvox-sim beside the Linux build of the
# same sources (tests/windows), when LINUX_CLI names that build; the
# installer package's test (tests/windows/test_msi.py) runs either way.
# Usage: scripts/windows-tests.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/windows}")
jobs=${TARVOX_WINE_JOBS:-$(nproc)}
export LINUX_CLI=${LINUX_CLI:-}
export WINDOWS_CLI="$build/source/frontend/cli/tarvox-cli.exe"

bash scripts/wine-namespace.sh "$build" bash -c '
set -euo pipefail
ctest --test-dir "$1" --output-on-failure -j "$2" --timeout 300
if [ -n "$LINUX_CLI" ]; then
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/windows
else
  echo "windows-tests: LINUX_CLI is not set: tarvox-cli.exe is not compared with the Linux build"
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/windows/test_msi.py
fi
' windows-tests "$build" "$jobs"
