#!/usr/bin/env bash
# Regenerates the faceplate resources (bitmaps and layout.json) in resources/ from the artwork
# generator in tools/artwork/. The output is deterministic; commit the changed files.
#
#   scripts/generate-artwork.sh [--preview <folder>]
#
# The build folder defaults to build-artwork/ (override with OLVENMARK_ARTWORK_BUILD_DIR).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${OLVENMARK_ARTWORK_BUILD_DIR:-$ROOT/build-artwork}"

if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOLVENMARK_BUILD_TESTS=OFF -DOLVENMARK_BUILD_HOST_TESTS=OFF >&2
fi

cmake --build "$BUILD_DIR" --target olvenmark_artwork >&2
exec "$BUILD_DIR/tools/artwork/olvenmark_artwork" "$ROOT/resources" "$@"
