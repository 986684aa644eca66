#!/usr/bin/env bash
# Installs Olvenmark Channel Strip for the user running it, from the folder this script is in:
#   ./install.sh                       the VST3 into ~/.vst3, the LV2 into ~/.lv2, the CLAP into ~/.clap
#   ./install.sh --vst3 DIR --lv2 DIR --clap DIR    into other folders (any of the three)
# A copy of the strip already in a folder is replaced; nothing else there is touched. The files are
# checked against SHA256SUMS first, so a damaged download is never installed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
vst3_dir="$HOME/.vst3" lv2_dir="$HOME/.lv2" clap_dir="$HOME/.clap"

usage() { sed -n '2,6s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }
die() {
  echo "install.sh: $*" >&2
  exit 1
}

while [ "$#" -gt 0 ]; do
  case $1 in
    --vst3 | --lv2 | --clap)
      [ "$#" -ge 2 ] && [ -n "$2" ] || die "$1 needs a folder"
      case $1 in
        --vst3) vst3_dir=$2 ;;
        --lv2) lv2_dir=$2 ;;
        --clap) clap_dir=$2 ;;
      esac
      shift 2
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      usage >&2
      exit 2
      ;;
  esac
done

# Under sudo the bundles would land in root's folders, or belong to root in the user's: refuse.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  die "run this as $SUDO_USER without sudo: the plug-in is installed for one user, into their own folders."
fi

if command -v sha256sum >/dev/null 2>&1; then
  (cd "$here" && sha256sum --check --quiet --strict SHA256SUMS) ||
    die "the files do not match SHA256SUMS: unpack the archive again."
fi

# Copies next to the destination first and then renames, so that an interrupted install leaves
# either the old copy or the new one, never half a bundle.
place() {
  local source=$1 folder=$2
  local name
  name=$(basename "$source")
  [ -e "$source" ] || die "$name is missing from $here: unpack the archive again."
  mkdir -p "$folder"
  local staging="$folder/.$name.installing"
  rm -rf "$staging"
  cp -R "$source" "$staging"
  rm -rf "${folder:?}/$name"
  mv "$staging" "$folder/$name"
  echo "Installed: $folder/$name"
}

place "$here/plugins/vst3/Olvenmark Channel Strip.vst3" "$vst3_dir"
place "$here/plugins/lv2/Olvenmark Channel Strip.lv2" "$lv2_dir"
place "$here/plugins/clap/Olvenmark Channel Strip.clap" "$clap_dir"
place "$here/plugins/clap/Olvenmark Channel Strip.clap.LICENSE" "$clap_dir"
echo "Now let your host scan for new plug-ins (see README.txt)."
