# Shared by the scripts in this folder; sourced, never run on its own.
#
# Sets OLVENMARK_ROOT (the repository) and OLVENMARK_CACHE (where the set-up keeps JUCE, pluginval
# and the compiler cache, outside the repository: $OLVENMARK_DEPS_DIR, else
# ${XDG_CACHE_HOME:-~/.cache}/olvenmark-deps), and refuses to run under sudo.

OLVENMARK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OLVENMARK_CACHE="${OLVENMARK_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/olvenmark-deps}"
# The CLAP wrapper for the framework, at the commit the CLAP bundle is built with: setup-deps.sh
# unpacks (and patches) it here, and the Release configurations hand this path to CMake.
OLVENMARK_CLAP_EXTENSIONS_COMMIT=51a9359
OLVENMARK_CLAP_EXTENSIONS_DIR="$OLVENMARK_CACHE/clap-juce-extensions-$OLVENMARK_CLAP_EXTENSIONS_COMMIT"

die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# Under sudo everything these scripts write (build folders, the JUCE cache, ~/.vst3) would belong
# to root or land in root's home. The scripts ask for sudo themselves, and only to install missing
# Debian packages, so the simple and safe answer is to refuse. Real root (a container, CI) has no
# SUDO_USER and runs normally.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  die "do not run this with sudo; run it as $SUDO_USER without sudo (it asks for sudo itself only to install missing Debian packages), so that the build and the installed plug-in stay yours."
fi

# Compiler cache: with ccache installed, every build folder of every clone on this machine shares
# one cache beside the JUCE tree, so JUCE (the bulk of every build) compiles once per machine.
# Paths are hashed relative to the repository and the build folder's own path is left out, so a
# fresh clone elsewhere hits what another clone compiled. Without ccache the builds just run cold.
# Fills OLVENMARK_LAUNCHER with the CMake arguments to pass at configure time.
OLVENMARK_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
olvenmark_use_ccache() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_DIR="$OLVENMARK_CACHE/ccache"
  export CCACHE_BASEDIR="$OLVENMARK_ROOT"
  export CCACHE_NOHASHDIR=true
  # Not include_file_mtime or include_file_ctime: those turn off ccache's check that no input of a
  # compile changed while it ran, and a framework patch applied during a build once left the cache
  # serving the unpatched object for the patched source, to every later build on the machine. The
  # files of a fresh clone and of the unpacked framework are older than any compile, so the check
  # costs those builds no hits.
  export CCACHE_SLOPPINESS="time_macros"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
  OLVENMARK_LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# Sets the machine up (packages, JUCE, the CLAP wrapper), turns the compiler cache on for this shell and configures
# the Release build folder: OLVENMARK_BUILD ($OLVENMARK_BUILD_DIR, default build/).
olvenmark_configure_release() {
  local juce
  juce=$("$OLVENMARK_ROOT/scripts/setup-deps.sh")
  olvenmark_use_ccache
  OLVENMARK_BUILD="${OLVENMARK_BUILD_DIR:-$OLVENMARK_ROOT/build}"
  cmake -S "$OLVENMARK_ROOT" -B "$OLVENMARK_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOLVENMARK_JUCE_DIR="$juce" -DOLVENMARK_CLAP_EXTENSIONS_DIR="$OLVENMARK_CLAP_EXTENSIONS_DIR" \
    "${OLVENMARK_LAUNCHER[@]}" >/dev/null
}
