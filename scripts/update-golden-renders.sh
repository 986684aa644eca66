#!/usr/bin/env bash
# Regenerates tests/tools/golden-renders.txt (every factory preset on the fixed test signal,
# summarised) after a deliberate change of sound, and prints every figure that moved beyond the
# tolerances the golden-render test holds the sound to. Commit the file with the change.
# Builds the tool tests in the Release build folder ($OLVENMARK_BUILD_DIR, default build/) first.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$OLVENMARK_ROOT"
olvenmark_configure_release
build="$OLVENMARK_BUILD"
cmake --build "$build" --target olvenmark_tools_tests -j"$(nproc)"
OLVENMARK_UPDATE_GOLDEN_RENDERS=1 "$build/tests/olvenmark_tools_tests" --gtest_filter='GoldenRenders.*' \
  --gtest_brief=1
git -C "$root" diff --stat -- tests/tools/golden-renders.txt
