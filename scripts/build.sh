#!/usr/bin/env bash
# Sets up this machine (packages, JUCE, the CLAP wrapper), builds the plug-in, installs the VST3
# bundle into ~/.vst3, the LV2 bundle into ~/.lv2 and the CLAP into ~/.clap, and renders a demo file
# through it. Run it as yourself: it asks for sudo only to install packages.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$OLVENMARK_ROOT"

olvenmark_configure_release
build="$OLVENMARK_BUILD"
cmake --build "$build" --target OlvenmarkChannelStrip_VST3 OlvenmarkChannelStrip_LV2 OlvenmarkChannelStrip_CLAP \
  olvenmark_render -j"$(nproc)"

bundle="$build/OlvenmarkChannelStrip_artefacts/Release/VST3/Olvenmark Channel Strip.vst3"
dest="$HOME/.vst3"
mkdir -p "$dest"
rm -rf "$dest/Olvenmark Channel Strip.vst3"
cp -a "$bundle" "$dest/"
echo "Installed: $dest/Olvenmark Channel Strip.vst3"

lv2_bundle="$build/OlvenmarkChannelStrip_artefacts/Release/LV2/Olvenmark Channel Strip.lv2"
lv2_dest="$HOME/.lv2"
mkdir -p "$lv2_dest"
rm -rf "$lv2_dest/Olvenmark Channel Strip.lv2"
cp -a "$lv2_bundle" "$lv2_dest/"
echo "Installed: $lv2_dest/Olvenmark Channel Strip.lv2"

# The CLAP is one file; the licence texts of the CLAP wrapper and libraries built into it go beside it.
clap_dir="$build/OlvenmarkChannelStrip_artefacts/Release/CLAP"
clap_dest="$HOME/.clap"
mkdir -p "$clap_dest"
cp "$clap_dir/Olvenmark Channel Strip.clap" "$clap_dir/Olvenmark Channel Strip.clap.LICENSE" "$clap_dest/"
echo "Installed: $clap_dest/Olvenmark Channel Strip.clap"

# The strip's job is processing audio: render a short test signal through a factory preset, as a
# host would, so a fresh set-up shows it working end to end.
"$build/tools/render/olvenmark_render" --preset "Drum Smash" signal:drums "$build/demo-drum-smash.wav"
