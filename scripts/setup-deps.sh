#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs and unpacks a patched JUCE 8.0.6 tree into a
# cache outside the repository (once; later runs reuse it). Prints the JUCE tree's path last.
#
# JUCE 8 is only packaged from Debian 13 on, and only its *source* package is usable on Debian 12
# (the binary juceaide needs a newer glibc). We fetch that source through a temporary deb-src list
# that reuses whatever mirror this machine is already configured with, so no host name ever lives
# in this project, and with private apt state so the system's package lists stay untouched.
set -euo pipefail

JUCE_VERSION="8.0.6"
CACHE_DIR="${OLVENMARK_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/olvenmark-deps}"
JUCE_DIR="$CACHE_DIR/juce-${JUCE_VERSION}+ds"

log() { echo "[setup-deps] $*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates
  libasound2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
  libjpeg-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth python3 debian-archive-keyring locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  log "installing: ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# The tests check that numbers read and write the same under a comma-decimal locale, so that
# locale has to exist on the machine.
TEST_LOCALE="de_DE.UTF-8"
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  log "generating the $TEST_LOCALE locale"
  as_root localedef -i de_DE -f UTF-8 "$TEST_LOCALE" >&2
fi

if [ -f "$JUCE_DIR/CMakeLists.txt" ]; then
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
[ -n "$URI" ] || { log "no Debian mirror configured in /etc/apt"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
cat >"$work/trixie.sources" <<SRC
Types: deb-src
URIs: $URI
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC

APT_OPTS=(
  -o "Dir::Etc::sourcelist=$work/trixie.sources" -o "Dir::Etc::sourceparts=/dev/null"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
)
log "fetching the juce source package from the configured mirror"
apt-get "${APT_OPTS[@]}" update -qq >&2
(cd "$work/src" && apt-get "${APT_OPTS[@]}" source --download-only "juce=${JUCE_VERSION}+ds-2" >&2 \
  || apt-get "${APT_OPTS[@]}" source --download-only juce >&2)

dsc=$(ls "$work/src"/juce_"${JUCE_VERSION}"*.dsc | head -n 1)
mkdir -p "$CACHE_DIR"
rm -rf "$JUCE_DIR.partial"
log "unpacking and patching $(basename "$dsc")"
dpkg-source -x "$dsc" "$JUCE_DIR.partial" >&2
mv "$JUCE_DIR.partial" "$JUCE_DIR"
echo "$JUCE_DIR"
