#!/usr/bin/env bash
# Checks the release archive the way a user meets it:
#   check-package.sh ARCHIVE PACKAGE_TESTS BUILD_FOLDER
# unpacks ARCHIVE (made by scripts/package.sh) into a fresh folder, checks SHA256SUMS against every
# file, finds no path of the build machine (the repository, BUILD_FOLDER, the dependency cache) in
# any file and no RPATH/RUNPATH in the binaries, and only the shared libraries a desktop has; then
# installs with install.sh into a fresh home, runs PACKAGE_TESTS (olvenmark_package_tests: loads the
# installed VST3, LV2 and CLAP and renders through each), installs into folders given on the command
# line, and uninstalls both, after which the folders must be empty. Fails on the first fault.
set -euo pipefail
[ "$#" -eq 3 ] || { echo "usage: $0 ARCHIVE PACKAGE_TESTS BUILD_FOLDER" >&2; exit 2; }
archive=$(realpath "$1") tests=$(realpath "$2") build=$(realpath "$3")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/common.sh"

fail() {
  echo "check-package: $*" >&2
  exit 1
}
pass() { echo "check-package: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The name carries the version; the folder inside is named like the archive.
name=$(basename "$archive" .tar.gz)
[[ "$name" =~ ^olvenmark-channel-strip-([0-9]+(\.[0-9]+)+)-linux-x86_64$ ]] || fail "unexpected archive name $name"
version=${BASH_REMATCH[1]}
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
[ "$(ls -A "$work/unpacked")" = "$name" ] || fail "the archive must hold the one folder $name, not: $(ls -A "$work/unpacked")"
top="$work/unpacked/$name"
grep -q "^Olvenmark Channel Strip $version for 64-bit Linux$" "$top/README.txt" || fail "README.txt does not name version $version"
grep -Eq '^Built from commit [0-9a-f]{7,}' "$top/README.txt" || fail "README.txt does not name the commit"
pass "unpacked $name"

# Every file is in the list, and the list matches every file.
(cd "$top" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$top/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$top" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS does not list exactly the files: $(diff <(echo "$listed") <(echo "$present") || true)"
for part in "plugins/vst3/Olvenmark Channel Strip.vst3/Contents/x86_64-linux/Olvenmark Channel Strip.so" \
  "plugins/lv2/Olvenmark Channel Strip.lv2/manifest.ttl" "plugins/clap/Olvenmark Channel Strip.clap" \
  "plugins/clap/Olvenmark Channel Strip.clap.LICENSE" bin/olvenmark_render install.sh uninstall.sh; do
  [ -f "$top/$part" ] || fail "$part is missing"
done
[ -n "$(ls -A "$top/licences")" ] || fail "no licence texts"
pass "SHA256SUMS lists and matches all $(wc -l <"$top/SHA256SUMS") files"

# Nothing points back at the build machine: no folder of the build in any file (binaries, Turtle
# files, texts), no run-time search path in any binary, no library resolved from the build.
cache_dir=$(sed -n 's/^OLVENMARK_JUCE_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for path in "$root" "$build" "$(dirname "$cache_dir")" "$OLVENMARK_CACHE"; do
  if hits=$(grep -rlaF -- "$path" "$top"); then
    fail "these files contain the build machine's path $path: $hits"
  fi
done
mapfile -t elves < <(find "$top" -type f -exec sh -c 'head -c4 "$1" | grep -q "^.ELF" && echo "$1"' _ {} \;)
[ "${#elves[@]}" -eq 4 ] || fail "expected 4 binaries (3 plug-ins, the render tool), found ${#elves[@]}: ${elves[*]}"
# The libraries of a desktop installation (the C and C++ runtimes, the image, compression, font and
# download libraries); the README names them.
allowed=" ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 libjpeg.so.62 libpng16.so.16 libz.so.1 libcurl.so.4 libfreetype.so.6 libfontconfig.so.1 "
for elf in "${elves[@]}"; do
  if readelf -d "$elf" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "$elf has a run-time search path: $(readelf -d "$elf" | grep -E 'RPATH|RUNPATH')"
  fi
  for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [[ "$allowed" == *" $needed "* ]] || fail "$elf needs $needed, which is not among the libraries the README names"
  done
  resolved=$(ldd "$elf")
  if grep -q 'not found' <<<"$resolved"; then fail "$elf: $(grep 'not found' <<<"$resolved")"; fi
  if grep -qF -e "$root" -e "$build" -e "$OLVENMARK_CACHE" <<<"$resolved"; then
    fail "$elf loads a library from the build machine's folders: $resolved"
  fi
done
pass "no build path, no RPATH/RUNPATH, only the named system libraries"

# Installed into a fresh home, as a user runs it.
home="$work/home"
mkdir "$home"
HOME="$home" "$top/install.sh" >"$work/install.log" || fail "install.sh failed: $(cat "$work/install.log")"
for installed in ".vst3/Olvenmark Channel Strip.vst3" ".lv2/Olvenmark Channel Strip.lv2" \
  ".clap/Olvenmark Channel Strip.clap" ".clap/Olvenmark Channel Strip.clap.LICENSE"; do
  [ -e "$home/$installed" ] || fail "install.sh did not install ~/$installed"
  diff -r "$top/plugins/$(sed 's/^\.\([a-z0-9]*\)\/.*/\1/' <<<"$installed")/$(basename "$installed")" \
    "$home/$installed" >/dev/null || fail "~/$installed differs from the archive's copy"
done
pass "installed into a fresh home"

OLVENMARK_INSTALLED_HOME="$home" OLVENMARK_PACKAGE_DIR="$top" OLVENMARK_PACKAGE_VERSION="$version" \
  "$tests" || fail "the installed plug-ins did not load and render as they should"

# The folders a user names instead of the default ones.
elsewhere="$work/elsewhere"
HOME="$home" "$top/install.sh" --vst3 "$elsewhere/vst3" --lv2 "$elsewhere/lv2" --clap "$elsewhere/clap" \
  >"$work/install-elsewhere.log" || fail "install.sh into given folders failed: $(cat "$work/install-elsewhere.log")"
for installed in "vst3/Olvenmark Channel Strip.vst3" "lv2/Olvenmark Channel Strip.lv2" "clap/Olvenmark Channel Strip.clap"; do
  [ -e "$elsewhere/$installed" ] || fail "install.sh --vst3/--lv2/--clap did not install $installed"
done

HOME="$home" "$top/uninstall.sh" >/dev/null || fail "uninstall.sh failed"
HOME="$home" "$top/uninstall.sh" --vst3 "$elsewhere/vst3" --lv2 "$elsewhere/lv2" --clap "$elsewhere/clap" >/dev/null ||
  fail "uninstall.sh from given folders failed"
for folder in "$home/.vst3" "$home/.lv2" "$home/.clap" "$elsewhere/vst3" "$elsewhere/lv2" "$elsewhere/clap"; do
  [ -d "$folder" ] || fail "uninstall.sh removed the folder $folder itself"
  [ -z "$(ls -A "$folder")" ] || fail "$folder is not empty after uninstall.sh: $(ls -A "$folder")"
done
pass "uninstalled: the folders are empty"
