#!/usr/bin/env bash
# Regenerates the faceplate resources (bitmaps and layout.json) in resources/ from the artwork
# generator in tools/artwork/. The output is deterministic; commit the changed files.
#
#   scripts/generate-artwork.sh
#
# The build folder defaults to build-artwork/ (override with OLVENMARK_ARTWORK_BUILD_DIR). The
# generator is not part of the normal build (OLVENMARK_BUILD_ARTWORK is off there); this script
# turns it on. JUCE comes from the same set-up and cache as the other scripts.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ROOT="$OLVENMARK_ROOT"
BUILD_DIR="${OLVENMARK_ARTWORK_BUILD_DIR:-$ROOT/build-artwork}"

juce=$("$ROOT/scripts/setup-deps.sh")
olvenmark_use_ccache
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVENMARK_JUCE_DIR="$juce" \
  -DOLVENMARK_BUILD_ARTWORK=ON -DOLVENMARK_BUILD_TESTS=OFF -DOLVENMARK_BUILD_HOST_TESTS=OFF \
  "${OLVENMARK_LAUNCHER[@]}" >&2
cmake --build "$BUILD_DIR" --target olvenmark_artwork >&2
exec "$BUILD_DIR/tools/artwork/olvenmark_artwork" "$ROOT/resources" "$@"
