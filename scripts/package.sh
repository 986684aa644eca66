#!/usr/bin/env bash
# Makes the archive a user installs without building, from the Release build:
#   scripts/package.sh [FOLDER]
# writes FOLDER/olvenmark-channel-strip-<version>-linux-x86_64.tar.gz (default FOLDER: package/ in
# the build folder) and prints its path. It holds the VST3, LV2 and CLAP bundles, the render tool,
# the licence texts, a short README.txt naming the version and the commit, install.sh and
# uninstall.sh (from scripts/package/) and SHA256SUMS, a checksum of every other file.
# The version is the CMake project's, which the build compiled into the plug-in. OLVENMARK_BUILD_DIR picks the build
# folder, as for scripts/build.sh. Run it as yourself: it asks for sudo only to install packages.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$OLVENMARK_ROOT"

olvenmark_configure_release
build="$OLVENMARK_BUILD"
cmake --build "$build" --target OlvenmarkChannelStrip_VST3 OlvenmarkChannelStrip_LV2 OlvenmarkChannelStrip_CLAP \
  olvenmark_render -j"$(nproc)" >&2

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
[ "$(cache_value CMAKE_BUILD_TYPE)" = Release ] || die "$build is not a Release build"
juce=$(cache_value OLVENMARK_JUCE_DIR)

# The CMake project's version, which the build compiled into the plug-in: the VST3's module
# information (written by the built module itself) must report the same.
version=$(cache_value CMAKE_PROJECT_VERSION)
[[ "$version" =~ ^[0-9]+(\.[0-9]+)+$ ]] || die "no project version in $build/CMakeCache.txt"
artefacts="$build/OlvenmarkChannelStrip_artefacts/Release"
moduleinfo="$artefacts/VST3/Olvenmark Channel Strip.vst3/Contents/Resources/moduleinfo.json"
reported=$(sed -n 's/^  "Version": "\(.*\)",$/\1/p' "$moduleinfo")
[ "$reported" = "$version" ] || die "the built VST3 reports version '$reported', the project is $version"

# The commit, and whether the sources differed from it when they were built.
if commit=$(git -C "$root" rev-parse --short=12 HEAD 2>/dev/null); then
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] || commit="$commit with local changes"
else
  commit="unknown (not built from a Git checkout)"
fi

name="olvenmark-channel-strip-$version-linux-x86_64"
out=$(mkdir -p "${1:-$build/package}" && cd "${1:-$build/package}" && pwd)
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
top="$staging/$name"
mkdir -p "$top/plugins/vst3" "$top/plugins/lv2" "$top/plugins/clap" "$top/bin" "$top/licences"
cp -R "$artefacts/VST3/Olvenmark Channel Strip.vst3" "$top/plugins/vst3/"
cp -R "$artefacts/LV2/Olvenmark Channel Strip.lv2" "$top/plugins/lv2/"
cp "$artefacts/CLAP/Olvenmark Channel Strip.clap" "$artefacts/CLAP/Olvenmark Channel Strip.clap.LICENSE" \
  "$top/plugins/clap/"
cp "$build/tools/render/olvenmark_render" "$top/bin/"
# Symbols are for debugging the build machine's copy; the shipped files do without them.
find "$top" -type f \( -name '*.so' -o -name '*.clap' -o -name olvenmark_render \) -exec strip --strip-unneeded {} +

# What the binaries contain: the framework as Debian packages it (its licence, and Debian's list
# of every part with its own licence: the VST3 SDK, the LV2 headers, the text shaping libraries),
# the VST3 SDK's licence text, and the licence of the typeface compiled into the faceplate.
cp "$juce/LICENSE.md" "$top/licences/JUCE-LICENSE.md"
cp "$juce/debian/copyright" "$top/licences/JUCE-debian-copyright.txt"
cp "$juce/modules/juce_audio_processors/format_types/VST3_SDK/LICENSE.txt" "$top/licences/VST3_SDK-LICENSE.txt"
cp "$root/resources/OFL.txt" "$top/licences/ArchivoNarrow-OFL.txt"
cp "$artefacts/CLAP/Olvenmark Channel Strip.clap.LICENSE" "$top/licences/CLAP-wrapper-LICENSE.txt"

# The shared libraries the binaries ask for by name, and the newest C library version they need.
elves=("$top/plugins/vst3/Olvenmark Channel Strip.vst3/Contents/x86_64-linux/Olvenmark Channel Strip.so"
  "$top/plugins/lv2/Olvenmark Channel Strip.lv2/libOlvenmark Channel Strip.so"
  "$top/plugins/clap/Olvenmark Channel Strip.clap" "$top/bin/olvenmark_render")
for f in "${elves[@]}"; do [ -f "$f" ] || die "$f is missing"; done
libraries=$(for f in "${elves[@]}"; do readelf -d "$f"; done | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  sort -u | paste -sd ' ' | sed 's/ /, /g')
glibc=$(for f in "${elves[@]}"; do objdump -T "$f"; done | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' |
  sort -V | tail -1)

sed -e "s|@VERSION@|$version|g" -e "s|@COMMIT@|$commit|g" -e "s|@LIBRARIES@|$libraries|g" \
  -e "s|@GLIBC@|$glibc|g" "$root/scripts/package/README.txt.in" >"$top/README.txt"
install -m 755 "$root/scripts/package/install.sh" "$root/scripts/package/uninstall.sh" "$top/"

# Every file but the list itself, in a stable order.
(cd "$top" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  while IFS= read -r f; do sha256sum -- "$f"; done >SHA256SUMS)

archive="$out/$name.tar.gz"
# Owner, group and times normalised, so the archive says nothing of who built it where.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)" \
  -C "$staging" -czf "$archive.partial" "$name"
mv "$archive.partial" "$archive"
echo "$archive"
