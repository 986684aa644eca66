#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs and unpacks a patched JUCE 8.0.x tree and the
# patched CLAP wrapper into a cache outside the repository (once; later runs reuse them). Prints the
# JUCE tree's path last (the wrapper's path is fixed: OLVENMARK_CLAP_EXTENSIONS_DIR, common.sh).
#
# JUCE 8 is only packaged from Debian 13 on, and only its *source* package is usable on Debian 12
# (the binary juceaide needs a newer glibc). We fetch that source through a temporary deb-src list
# that reuses whatever mirror this machine is already configured with, so no host name ever lives
# in this project, and with private apt state so the system's package lists stay untouched.
# The suite moves on: any 8.0.x revision it serves will do (8.0.6+ds-2 when still served, else the
# newest 8.0.x); the revision used is logged and kept in the tree's .debian-revision file.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

JUCE_SERIES="8.0"
JUCE_PREFERRED="8.0.6+ds-2"
JUCE_SUITE="trixie"
CACHE_DIR="$OLVENMARK_CACHE"

log() { echo "[setup-deps] $*" >&2; }

# A tree fetched earlier (by any 8.0.x revision) is reused; the newest one when there are several.
JUCE_DIR="$CACHE_DIR/juce-${JUCE_SERIES}.x-not-yet-fetched"
while IFS= read -r tree; do
  [ -f "$tree/CMakeLists.txt" ] && JUCE_DIR="$tree"
done < <(compgen -G "$CACHE_DIR/juce-$JUCE_SERIES.*+ds" | sort -V)
if [ -f "$JUCE_DIR/CMakeLists.txt" ]; then
  log "JUCE tree $JUCE_DIR (Debian source package juce $(cat "$JUCE_DIR/.debian-revision" 2>/dev/null || echo "${JUCE_DIR##*/juce-}, revision not recorded"))"
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "'$*' needs root, but $(id -un) is not root and sudo is not installed: run that command as root (or install sudo), then run this script again."
  fi
}

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates patch
  ccache
  libasound2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
  libjpeg-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  git
  jack-capture jackd2 jalv lilv-utils lv2-dev serdi sndfile-tools sordi
  xvfb xauth python3 debian-archive-keyring locales
  clang libclang-rt-14-dev
  # A real DAW for the host tests: sessions built with its Lua API, exported from the command line.
  ardour
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1 \
    || die "the Debian packages ${missing[*]} are missing and $(id -un) can neither install them (not root) nor ask for root (no sudo): run 'apt-get install -y --no-install-recommends ${missing[*]}' as root, then run this again."
  log "installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# The tests check that numbers read and write the same under a comma-decimal locale, so that
# locale has to exist on the machine.
TEST_LOCALE="de_DE.UTF-8"
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  log "generating the $TEST_LOCALE locale"
  as_root localedef -i de_DE -f UTF-8 "$TEST_LOCALE" >&2
fi

# Our own fixes to the framework, on top of Debian's patches: scripts/juce-patches/*.patch, each
# saying what it fixes. A tree that has a patch already is left alone, so a tree cached before a
# patch was added picks it up on the next run.
apply_project_patches() {
  local tree=$1 patches=${2:-juce-patches} patch
  for patch in "$OLVENMARK_ROOT/scripts/$patches"/*.patch; do
    [ -f "$patch" ] || continue
    patch -d "$tree" -p1 -R --dry-run -s -f <"$patch" >/dev/null 2>&1 && continue
    log "applying $(basename "$patch") to $tree"
    patch -d "$tree" -p1 -N -s <"$patch" >&2 \
      || die "could not apply $(basename "$patch") to the tree at $tree: remove that tree and run this again to fetch a fresh one."
  done
}

# The CLAP wrapper for the framework (MIT; it is linked into the CLAP bundle), at a pinned commit
# with its two submodules at the commits that commit pins. Its source normally sits beside the
# repository among the shared tools; without it, the same commits are cloned from the public
# repositories. Our fixes (scripts/clap-patches) go on top, as for the framework.
CLAP_EXTENSIONS_TARBALL="$OLVENMARK_ROOT/../shared/tools/clap-juce-extensions-$OLVENMARK_CLAP_EXTENSIONS_COMMIT.tar.gz"
fetch_clap_extensions() {
  local dest=$1 partial="$1.partial"
  rm -rf "$partial"
  mkdir -p "$partial"
  if [ -f "$CLAP_EXTENSIONS_TARBALL" ]; then
    log "unpacking the CLAP wrapper from $CLAP_EXTENSIONS_TARBALL"
    tar -xzf "$CLAP_EXTENSIONS_TARBALL" -C "$partial" --strip-components=1
  else
    log "no $(basename "$CLAP_EXTENSIONS_TARBALL") beside the repository: cloning the CLAP wrapper at $OLVENMARK_CLAP_EXTENSIONS_COMMIT (headers at 29ffcc2, helpers at a61bcdf) from its public repositories"
    command -v git >/dev/null 2>&1 || die "git is needed to fetch the CLAP wrapper (or put its tarball into shared/tools beside the repository)."
    git clone -q https://github.com/free-audio/clap-juce-extensions.git "$partial" >&2 \
      && git -C "$partial" checkout -q "$OLVENMARK_CLAP_EXTENSIONS_COMMIT" >&2 \
      && git -C "$partial" submodule -q update --init >&2 \
      || die "could not clone the CLAP wrapper: check the network, or put clap-juce-extensions-$OLVENMARK_CLAP_EXTENSIONS_COMMIT.tar.gz into shared/tools beside the repository, then run this again."
    local sub pinned
    for sub in "clap-libs/clap 29ffcc2" "clap-libs/clap-helpers a61bcdf"; do
      read -r sub pinned <<<"$sub"
      case "$(git -C "$partial/$sub" rev-parse HEAD)" in
        "$pinned"*) ;;
        *) die "the CLAP wrapper's $sub is not at $pinned after the clone: remove $partial and run this again." ;;
      esac
    done
  fi
  [ -f "$partial/CMakeLists.txt" ] && [ -f "$partial/clap-libs/clap/include/clap/clap.h" ] \
    || die "the CLAP wrapper at $partial is incomplete (its submodules are missing): remove it and run this again."
  apply_project_patches "$partial" clap-patches
  mv "$partial" "$dest"
}
if [ -f "$OLVENMARK_CLAP_EXTENSIONS_DIR/CMakeLists.txt" ]; then
  apply_project_patches "$OLVENMARK_CLAP_EXTENSIONS_DIR" clap-patches
else
  mkdir -p "$CACHE_DIR"
  fetch_clap_extensions "$OLVENMARK_CLAP_EXTENSIONS_DIR"
fi

if [ -f "$JUCE_DIR/CMakeLists.txt" ]; then
  apply_project_patches "$JUCE_DIR"
  echo "$JUCE_DIR"
  exit 0
fi

mirror_uri() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; ++i) if ($i !~ /security/) { print $i; exit } }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
      /etc/apt/sources.list)
  fi
  echo "$uri"
}

URI=$(mirror_uri)
[ -n "$URI" ] || die "no Debian mirror is configured in /etc/apt to fetch JUCE's source from: configure one, or unpack a patched JUCE $JUCE_SERIES.x tree at $CACHE_DIR/juce-$JUCE_SERIES.N+ds yourself."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
cat >"$work/$JUCE_SUITE.sources" <<SRC
Types: deb-src
URIs: $URI
Suites: $JUCE_SUITE
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC

APT_OPTS=(
  -o "Dir::Etc::sourcelist=$work/$JUCE_SUITE.sources" -o "Dir::Etc::sourceparts=/dev/null"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
)
log "looking up the juce source package in Debian $JUCE_SUITE on the configured mirror"
apt-get "${APT_OPTS[@]}" update -qq >&2 \
  || die "could not read Debian $JUCE_SUITE's source index from $URI: check the network and the mirror, then run this again."
served=$(apt-cache "${APT_OPTS[@]}" showsrc juce 2>/dev/null | awk '$1 == "Version:" { print $2 }' | sort -uV)
version=""
for v in $served; do
  case "$v" in
    "$JUCE_PREFERRED") version="$v"; break ;;
    "$JUCE_SERIES".*) version="$v" ;; # sorted ascending, so the newest 8.0.x wins
  esac
done
[ -n "$version" ] \
  || die "Debian $JUCE_SUITE serves no JUCE $JUCE_SERIES.x source package (it serves: ${served:-none}); unpack a patched JUCE $JUCE_SERIES.x tree at $CACHE_DIR/juce-$JUCE_SERIES.N+ds yourself, then run this again."

log "fetching juce $version (Debian $JUCE_SUITE source)"
(cd "$work/src" && apt-get "${APT_OPTS[@]}" source --download-only "juce=$version" >&2) \
  || die "could not download the juce $version source package from $URI: check the network, then run this again."
dsc="$work/src/juce_${version#*:}.dsc"
[ -f "$dsc" ] || die "the download of juce $version left no $(basename "$dsc"): run this again, and if it persists, unpack a patched JUCE $JUCE_SERIES.x tree at $CACHE_DIR yourself."

upstream="${version#*:}"
JUCE_DIR="$CACHE_DIR/juce-${upstream%-*}"
mkdir -p "$CACHE_DIR"
rm -rf "$JUCE_DIR.partial"
log "unpacking and patching $(basename "$dsc")"
dpkg-source -x "$dsc" "$JUCE_DIR.partial" >&2
echo "$version" >"$JUCE_DIR.partial/.debian-revision"
apply_project_patches "$JUCE_DIR.partial"
mv "$JUCE_DIR.partial" "$JUCE_DIR"
log "using JUCE from Debian source package juce $version"
echo "$JUCE_DIR"
