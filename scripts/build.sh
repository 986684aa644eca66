#!/usr/bin/env bash
# Sets up this machine (packages, JUCE), builds the plug-in and installs the bundle into ~/.vst3.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
juce=$("$root/scripts/setup-deps.sh")
build="${OLVENMARK_BUILD_DIR:-$root/build}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVENMARK_JUCE_DIR="$juce" >/dev/null
cmake --build "$build" --target OlvenmarkChannelStrip_VST3 -j"$(nproc)"

bundle="$build/OlvenmarkChannelStrip_artefacts/Release/VST3/Olvenmark Channel Strip.vst3"
dest="$HOME/.vst3"
mkdir -p "$dest"
rm -rf "$dest/Olvenmark Channel Strip.vst3"
cp -a "$bundle" "$dest/"
echo "Installed: $dest/Olvenmark Channel Strip.vst3"
