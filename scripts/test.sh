#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   - every test under ASan+UBSan, warnings as errors
#   - the tests again under TSan, built without the GUI (label notsan opts out)
#   - the crash tests in a release build
#   - the simulator's own tests (pytest)
#   - each fuzz harness for a short budget, when clang is there
#   - the Windows build (mingw-w64): its import table, and its tests under
#     Wine inside a network namespace of their own
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
export QT_QPA_PLATFORM=offscreen

step() { printf '\n=== %s\n' "$*"; }

step "build (ASan+UBSan)"
bash scripts/build.sh asan
step "tests (ASan+UBSan)"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 300

step "Debian package (from the ASan build)"
bash scripts/package.sh build/asan

step "build (TSan, no GUI)"
bash scripts/build.sh tsan
step "tests again under TSan (no GUI)"
ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 300 -LE notsan \
  --no-tests=ignore

# Users run release builds, where the compiler inlines and turns calls into
# jumps: the crash handler and the named stack must hold there too.
step "crash tests in a release build (RelWithDebInfo, no GUI)"
cmake -S . -B build/relcheck -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVOX_TESTS=ON \
  -DTARVOX_GUI=OFF -DTARVOX_BENCH=OFF >/dev/null
cmake --build build/relcheck --target crash_tests crash_helper -j "$jobs"
build/relcheck/tests/crash/crash_tests

if [ -d tools/tarvox-sim/tests ]; then
  step "simulator tests (pytest)"
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tools/tarvox-sim/tests
fi

if command -v clang++ >/dev/null 2>&1 && [ -d tests/fuzz ]; then
  step "fuzzing (short budget)"
  cmake --preset fuzz >/dev/null
  cmake --build build/fuzz --target fuzzers -j "$jobs"
  budget=${TARVOX_FUZZ_SECONDS:-20}
  for f in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="$root/tests/fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "-- $name (${budget}s)"
    "$f" -max_total_time="$budget" -print_final_stats=0 "$work" >"$work.log" 2>&1 \
      || { tail -50 "$work.log"; exit 1; }
    rm -rf "$work" "$work.log"
  done
fi

step "Windows build (mingw-w64)"
windows_start=$(date +%s)
bash scripts/build.sh windows
step "Windows imports: only Windows' own DLLs"
bash scripts/check-windows-imports.sh build/windows
step "Windows tests under Wine, and tarvox-cli.exe beside the Linux build"
LINUX_CLI="$root/build/asan/source/frontend/cli/tarvox-cli" bash scripts/windows-tests.sh build/windows
echo "Windows stage: $(( $(date +%s) - windows_start )) s"

step "all test stages passed"
