#!/usr/bin/env bash
# Builds the libFuzzer targets in tests/fuzz (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each one for a bounded time on a fresh copy of its seed corpus, so the repository is
# never written. Fails on any crash, sanitizer report, leak, time-out (an input taking over 10 s)
# or memory blow-up (over 2 GB), and prints each target's executions. scripts/test.sh calls it;
# it can also be run on its own.
#   OLVENMARK_FUZZ_SECONDS   seconds per target (default 30)
#   OLVENMARK_FUZZ_BUILD_DIR build folder (default build-fuzz); runs go to <build folder>/runs
#   OLVENMARK_FUZZ_TARGETS   only these targets, separated by spaces (default all)
# A failing input is kept as <build folder>/runs/<target>/crash-* (or timeout-*, leak-*, oom-*);
# reproduce it with <build folder>/<target> <that file>.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$OLVENMARK_ROOT"
build="${OLVENMARK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${OLVENMARK_FUZZ_SECONDS:-30}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || die "OLVENMARK_FUZZ_SECONDS must be a whole number of seconds, not '$seconds'"

juce=$("$root/scripts/setup-deps.sh")
olvenmark_use_ccache
CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DOLVENMARK_JUCE_DIR="$juce" \
  "${OLVENMARK_LAUNCHER[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=()
if [ -n "${OLVENMARK_FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$OLVENMARK_FUZZ_TARGETS"
else
  for seeds in "$root"/tests/fuzz/corpus/*/; do
    targets+=("$(basename "$seeds")")
  done
fi

failed=()
for target in "${targets[@]}"; do
  [ -x "$build/$target" ] || die "no fuzz target $target in $build"
  [ -d "$root/tests/fuzz/corpus/$target" ] || die "no seed corpus tests/fuzz/corpus/$target"
  run="$build/runs/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/tmp"
  cp "$root/tests/fuzz/corpus/$target"/* "$run/corpus/"
  dict=()
  case "$target" in
    fuzz_audio_input) dict=(-dict="$root/tests/fuzz/audio.dict") ;;
    fuzz_untrusted_xml | fuzz_host_state | fuzz_preset_file | fuzz_settings_file) dict=(-dict="$root/tests/fuzz/xml.dict") ;;
  esac
  status=0
  (cd "$run" && TMPDIR="$run/tmp" \
    ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/" "${dict[@]}" "$run/corpus" >"$run/log" 2>&1) || status=$?
  execs=$(awk '/stat::number_of_executed_units:/ { print $2 }' "$run/log")
  echo "== fuzz $target: ${execs:-no} executions in $seconds s, $(ls "$run/corpus" | wc -l) inputs in the working corpus"
  if [ "$status" -ne 0 ]; then
    grep -E "^==[0-9]+==ERROR|runtime error|fuzz expectation failed|ALARM|Test unit written|SUMMARY" "$run/log" | head -20 || true
    echo "== FAILED: fuzz $target (exit status $status; the whole log is $run/log)"
    failed+=("$target")
  fi
  rm -rf "$run/tmp"
done

[ "${#failed[@]}" -eq 0 ] || die "fuzz targets failed: ${failed[*]}"
