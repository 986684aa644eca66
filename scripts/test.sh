#!/usr/bin/env bash
# Sets up this machine if needed, builds everything and runs every test: first the normal build
# (including the tests that load the real VST3 bundle), then the in-process suites again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Set OLVENMARK_SKIP_SANITIZERS=1 to skip the
# second pass while iterating.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

step() { echo "== $1 ($(date +%T))"; }
elapsed() { echo "== $1 took $(( $(date +%s) - $2 )) s"; }

t=$(date +%s); step "set-up"
juce=$("$root/scripts/setup-deps.sh")
elapsed "set-up" "$t"

run_suite() {
  local build=$1; shift
  local t=$(date +%s); step "build $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVENMARK_JUCE_DIR="$juce" "$@" >/dev/null
  cmake --build "$build" -j"$jobs"
  elapsed "build $build" "$t"
  t=$(date +%s); step "test $build"
  # Editor tests open windows; Xvfb gives them a display on a headless machine.
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build" --output-on-failure -j"$jobs"
  elapsed "test $build" "$t"
}

run_suite "${OLVENMARK_BUILD_DIR:-$root/build}"

if [ "${OLVENMARK_SKIP_SANITIZERS:-0}" != "1" ]; then
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  run_suite "${OLVENMARK_SANITIZE_BUILD_DIR:-$root/build-sanitize}" \
    -DOLVENMARK_SANITIZE=ON -DOLVENMARK_BUILD_HOST_TESTS=OFF -DOLVENMARK_BUILD_TOOLS=OFF \
    -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
fi
