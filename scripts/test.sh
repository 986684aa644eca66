#!/usr/bin/env bash
# Sets up this machine if needed, builds everything and runs every test:
#   1. the Release build with every suite under Xvfb, including the tests that load the real VST3
#      bundle through JUCE's VST3 hosting and the CLAP bundle through a small CLAP host and clap-info;
#      then the release archive made from it, unpacked, installed into a fresh home and loaded there;
#   2. pluginval (built once against our JUCE tree and cached) at strictness 10 on that bundle;
#   3. the in-process suites again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. the concurrent host-call tests and the update check's tests under ThreadSanitizer;
#   5. the libFuzzer targets of every reader of outside input (scripts/fuzz.sh), about 30 s each.
# Every pass runs even when an earlier one's tests fail; the script fails if any pass failed.
# OLVENMARK_SKIP_SANITIZERS=1 skips passes 3 and 4, OLVENMARK_SKIP_PLUGINVAL=1 skips pass 2 and
# OLVENMARK_SKIP_FUZZ=1 skips pass 5, for quick iterations; OLVENMARK_FUZZ_SECONDS=N fuzzes each
# target for N seconds instead of 30. Run it as yourself: it asks for sudo only to install missing packages.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$OLVENMARK_ROOT"
jobs=$(nproc)
failed=()

step() { echo "== $1 ($(date +%T))"; }
elapsed() { echo "== $1 took $(($(date +%s) - $2)) s"; }
# Runs a test command; a failure is recorded and reported at the end instead of stopping the run.
check() {
  local name=$1
  shift
  "$@" || {
    echo "== FAILED: $name"
    failed+=("$name")
  }
}
# Tests that open windows need a display; Xvfb gives them one on a headless machine. Every test is a
# process of its own, and a bare Xvfb resets itself whenever its last client leaves: a test that
# connects during the reset has its connection refused or cut (two streams of 300 short clients
# lost 69 connections that way, and editor tests died of SIGPIPE or found no display). -noreset
# keeps the one server up for the whole pass (0 of the same 600 lost).
xvfb_server_args="-screen 0 1920x1080x24 -noreset"
headless() { xvfb-run -a -s "$xvfb_server_args" "$@"; }
# Runs a build's ctest (arguments after the build folder go to ctest). Tests that fail are run once
# more on their own, and the pass fails only if one fails again. A test that passes the second time
# is named in a loud line, and its first failure's output stays in the log above it. On this 2-core
# machine a full run once failed a layout test that passed each of 40 runs alone and the whole
# editor suite under the same build: such a one-off must neither sink the run nor go unnoticed.
ctest_with_one_rerun() {
  local build=$1
  shift
  headless ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" && return 0
  local again
  again=$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ' || true)
  echo "== running the failed tests once more: $again"
  headless ctest --test-dir "$build" --output-on-failure --rerun-failed "$@" || return 1
  echo "== PASSED WHEN RUN AGAIN (failed once in the full run, see above): $again"
}

t=$(date +%s)
step "set-up"
juce=$("$root/scripts/setup-deps.sh")
olvenmark_use_ccache
elapsed "set-up" "$t"

configure() {
  local build=$1
  shift
  cmake -S "$root" -B "$build" -G Ninja -DOLVENMARK_JUCE_DIR="$juce" "${OLVENMARK_LAUNCHER[@]}" "$@" >/dev/null
}

# clap-info, the command-line CLAP loader the CLAP bundle's host tests run (a test tool only): its
# source is a shared test tool beside the repository, unpacked and built once in the cache, keyed
# by its commit, and reused warm. Prints the executable's path.
clap_info_tool() {
  local tarball="$root/../shared/tools/clap-info-04c932f.tar.gz"
  local dir="$OLVENMARK_CACHE/clap-info-04c932f"
  local tool="$dir/build/clap-info"
  if [ ! -x "$tool" ]; then
    [ -f "$tarball" ] || die "clap-info's source is missing: put clap-info-04c932f.tar.gz into $(cd "$root/.." && pwd)/shared/tools/, then run this again."
    rm -rf "$dir"
    mkdir -p "$dir/src"
    tar -xzf "$tarball" -C "$dir/src" --strip-components=1
    cmake -S "$dir/src" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${OLVENMARK_LAUNCHER[@]}" >/dev/null
    cmake --build "$dir/build" --target clap-info -j"$jobs" >&2
  fi
  echo "$tool"
}

# 1. Release build, every suite, the CLAP bundle and its tests included.
build="${OLVENMARK_BUILD_DIR:-$root/build}"
t=$(date +%s)
step "build $build"
clap_info=$(clap_info_tool)
configure "$build" -DCMAKE_BUILD_TYPE=Release -DOLVENMARK_CLAP_EXTENSIONS_DIR="$OLVENMARK_CLAP_EXTENSIONS_DIR" \
  -DOLVENMARK_CLAP_INFO="$clap_info"
cmake --build "$build" -j"$jobs"
elapsed "build $build" "$t"
t=$(date +%s)
step "test $build"
check "tests ($build)" ctest_with_one_rerun "$build"
elapsed "test $build" "$t"

# The release archive made from this build (scripts/package.sh), checked as a user meets it:
# unpacked into a fresh folder, its checksums and its independence of the build machine checked,
# installed into a fresh home, the installed VST3, LV2 and CLAP loaded and rendered through, and
# uninstalled again (tests/package/check-package.sh).
package_check() {
  local archive
  archive=$(OLVENMARK_BUILD_DIR="$build" "$root/scripts/package.sh" "$build/package") || return 1
  headless "$root/tests/package/check-package.sh" "$archive" "$build/tests/olvenmark_package_tests" "$build"
}
t=$(date +%s)
step "package"
check "package" package_check
elapsed "package" "$t"

# 2. pluginval on the built bundle. Its source is a shared test tool beside the repository; it is
# unpacked and built in the cache (keyed by its version, our JUCE tree and the wrapper project), so a
# warm run goes straight to validating.
if [ "${OLVENMARK_SKIP_PLUGINVAL:-0}" != "1" ]; then
  t=$(date +%s)
  step "pluginval"
  tarball="$root/../shared/tools/pluginval-6b028fd.tar.gz"
  wrapper="$root/cmake/pluginval/CMakeLists.txt"
  key="pluginval-1.0.3-6b028fd+$(basename "$juce")+$(sha256sum "$wrapper" | cut -c1-8)"
  pv="$OLVENMARK_CACHE/$key"
  pluginval="$pv/build/pluginval/pluginval_artefacts/Release/pluginval"
  if [ ! -x "$pluginval" ]; then
    [ -f "$tarball" ] || die "pluginval's source is missing: put pluginval-6b028fd.tar.gz into $(cd "$root/.." && pwd)/shared/tools/ (or set OLVENMARK_SKIP_PLUGINVAL=1), then run this again."
    rm -rf "$pv"
    mkdir -p "$pv"
    tar -xzf "$tarball" -C "$pv"
    cmake -S "$root/cmake/pluginval" -B "$pv/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DOLVENMARK_JUCE_DIR="$juce" -DPLUGINVAL_SOURCE_DIR="$pv/pluginval-6b028fd" \
      "${OLVENMARK_LAUNCHER[@]}" >/dev/null
    cmake --build "$pv/build" --target pluginval -j"$jobs"
  fi
  bundle="$build/OlvenmarkChannelStrip_artefacts/Release/VST3/Olvenmark Channel Strip.vst3"
  # pluginval opens the editor, whose update check would write its cache into the tester's home
  # (and ask the maker's site): give it a home of its own for the run.
  # Now and then (a few runs in a hundred, more on a busy machine) pluginval dies with SIGSEGV
  # after its last test, in the framework's host-side VST3 run loop on Linux: it deletes the
  # plug-in from inside a message callback, which frees the run loop's handler table shared by
  # every hosted instance, and a callback for the plug-in's message-queue descriptor that the same
  # poll found ready is then called on the freed table. Any plug-in with a message waiting in its
  # own queue at that moment triggers it (the framework's parameter-state timer posts every 20 to
  # 500 ms); the plug-in has already unregistered everything. A run killed by a signal is said
  # loudly and run once more with a new seed; a failed validation, or a second crash, fails the pass.
  pv_home=$(mktemp -d)
  pv_status=0
  headless env HOME="$pv_home" "$pluginval" --strictness-level 10 --validate "$bundle" || pv_status=$?
  if [ "$pv_status" -gt 128 ]; then
    echo "== pluginval was killed by signal $((pv_status - 128)) (a crash in the host's run loop): running it once more"
    pv_status=0
    headless env HOME="$pv_home" "$pluginval" --strictness-level 10 --validate "$bundle" || pv_status=$?
  fi
  check "pluginval" test "$pv_status" -eq 0
  rm -rf "$pv_home"
  elapsed "pluginval" "$t"
fi

if [ "${OLVENMARK_SKIP_SANITIZERS:-0}" != "1" ]; then
  # 3. AddressSanitizer and UndefinedBehaviorSanitizer over the in-process suites. The Sanitize
  # build type optimises at -O1 with assertions on (see CMakeLists.txt).
  build="${OLVENMARK_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
  t=$(date +%s)
  step "build $build"
  configure "$build" -DCMAKE_BUILD_TYPE=Sanitize -DOLVENMARK_SANITIZE=address \
    -DOLVENMARK_BUILD_HOST_TESTS=OFF -DOLVENMARK_BUILD_TOOLS=OFF
  cmake --build "$build" -j"$jobs"
  elapsed "build $build" "$t"
  t=$(date +%s)
  step "test $build"
  # The test that counts the editor window's paints over one-second windows is left to the Release
  # pass: in this several times slower build the window's first paint can land inside a window it
  # counts, which says nothing about what the editor repaints.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  check "tests ($build)" ctest_with_one_rerun "$build" -E "EditorWindowTest.IdleEditorPaintsNothing"
  unset ASAN_OPTIONS UBSAN_OPTIONS
  elapsed "test $build" "$t"

  # 4. ThreadSanitizer over the tests that run the plug-in's code on several threads at once: the
  # processor called as hosts do, and the update check's thread against the editor's. A filter
  # that matches nothing would pass silently, so the tests must be there.
  build="${OLVENMARK_TSAN_BUILD_DIR:-$root/build-tsan}"
  t=$(date +%s)
  step "build $build"
  configure "$build" -DCMAKE_BUILD_TYPE=Sanitize -DOLVENMARK_SANITIZE=thread \
    -DOLVENMARK_BUILD_HOST_TESTS=OFF -DOLVENMARK_BUILD_TOOLS=OFF
  cmake --build "$build" --target olvenmark_processor_tests olvenmark_settings_tests -j"$jobs"
  elapsed "build $build" "$t"
  t=$(date +%s)
  step "test $build"
  for pair in "olvenmark_processor_tests ConcurrentHostCalls.*" "olvenmark_settings_tests UpdateCheck*"; do
    read -r suite filter <<<"$pair"
    tsan_tests="$build/tests/$suite"
    if ! listing=$("$tsan_tests" --gtest_list_tests --gtest_filter="$filter"); then
      echo "== $suite could not list its tests under ThreadSanitizer."
      failed+=("thread sanitizer ($suite): test listing failed")
    elif ! listed=$(grep -c '^  ' <<<"$listing"); then
      echo "== $suite has no test matching $filter, so the ThreadSanitizer pass has nothing to check."
      failed+=("thread sanitizer ($suite): no $filter tests")
    else
      echo "== $listed test(s) of $suite match $filter"
      check "thread sanitizer ($suite)" env \
        TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
        xvfb-run -a -s "$xvfb_server_args" "$tsan_tests" --gtest_filter="$filter"
    fi
  done
  elapsed "test $build" "$t"
fi

# 5. libFuzzer on the readers of outside input (presets, host state, settings, typed parameter
# texts, the update check's answer, the render tool's audio input), with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, each target for a bounded time on a fresh copy
# of its seeds. The fuzz build compiles only the framework's core, events, data-structure and
# audio-format modules.
if [ "${OLVENMARK_SKIP_FUZZ:-0}" != "1" ]; then
  t=$(date +%s)
  step "fuzz"
  check "fuzz targets" "$root/scripts/fuzz.sh"
  elapsed "fuzz" "$t"
fi

if [ "${#failed[@]}" -gt 0 ]; then
  printf '== failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "== all passes succeeded"
