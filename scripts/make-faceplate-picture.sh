#!/usr/bin/env bash
# Makes docs/faceplate.png, the picture at the top of the README, again: the plug-in window at
# 100 % on the "Drum Bus" preset with a signal playing, rendered by the editor's own snapshot test
# (EditorWindowTest.PictureAtOneHundredPercentOnAFactoryPresetWithAudioRunning) under Xvfb.
# Run it after a change to the faceplate, look at the picture, and commit it with the change.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$OLVENMARK_ROOT"

olvenmark_configure_release
build="$OLVENMARK_BUILD"
cmake --build "$build" --target olvenmark_editor_tests -j"$(nproc)"

snapshots=$(mktemp -d)
trap 'rm -rf "$snapshots"' EXIT
OLVENMARK_SNAPSHOT_DIR="$snapshots" xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$build/tests/olvenmark_editor_tests" \
  --gtest_filter=EditorWindowTest.PictureAtOneHundredPercentOnAFactoryPresetWithAudioRunning
mkdir -p "$root/docs"
cp "$snapshots/faceplate-100-percent.png" "$root/docs/faceplate.png"
echo "Written: $root/docs/faceplate.png"
