#!/usr/bin/env bash
# Removes Olvenmark Channel Strip from the folders install.sh put it in:
#   ./uninstall.sh                     from ~/.vst3, ~/.lv2 and ~/.clap
#   ./uninstall.sh --vst3 DIR --lv2 DIR --clap DIR  from other folders (any of the three)
# Only the strip's own bundles go; the folders and other plug-ins in them stay. User presets and
# settings stay too (README.txt says where they are).
set -euo pipefail
vst3_dir="$HOME/.vst3" lv2_dir="$HOME/.lv2" clap_dir="$HOME/.clap"

usage() { sed -n '2,5s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }
die() {
  echo "uninstall.sh: $*" >&2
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

removed=0
remove() {
  local path=$1
  if [ -e "$path" ] || [ -L "$path" ]; then
    rm -rf "$path"
    echo "Removed: $path"
    removed=$((removed + 1))
  fi
}

remove "$vst3_dir/Olvenmark Channel Strip.vst3"
remove "$lv2_dir/Olvenmark Channel Strip.lv2"
remove "$clap_dir/Olvenmark Channel Strip.clap"
remove "$clap_dir/Olvenmark Channel Strip.clap.LICENSE"
[ "$removed" -gt 0 ] || echo "Olvenmark Channel Strip was not installed in $vst3_dir, $lv2_dir or $clap_dir."
