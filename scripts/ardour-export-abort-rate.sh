#!/usr/bin/env bash
# Measures how often Ardour's command-line export aborts with a plug-in on a track:
#   scripts/ardour-export-abort-rate.sh [EXPORTS]      (default 30 exports per plug-in)
# The same headless session (a stereo track playing two seconds of recorded pink noise through one
# plug-in at its defaults) is exported EXPORTS times with each of: the strip, and the latency probe
# (tests/host/latency-probe: a pass-through that reports a fixed latency) at the strip's 420 samples
# and at 0, as VST3s; then the strip and the probe at 420 as LV2s. Each export ends as: ok, heap (glibc's heap check aborted the host), other (any other
# failure) or hang (no end within two minutes); "long calls" counts the exports in which the probe
# saw a process call longer than the block size Ardour had set up. Needs the Release build
# (scripts/build.sh or scripts/test.sh); builds the probe into build-probe/ the first time.
# OLVENMARK_STRIP_VST3, OLVENMARK_STRIP_LV2, OLVENMARK_PROBE_VST3 and OLVENMARK_PROBE_LV2 name other
# builds of the bundles to measure. OLVENMARK_HEAP_CHECKS=1 runs the exports (only: Ardour's session
# building crashes under them too) with glibc's stricter heap checks, MALLOC_CHECK_=3
# MALLOC_PERTURB_=165. A session build that crashes is tried again, three attempts in all.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$OLVENMARK_ROOT"
exports=${1:-30}
strip="${OLVENMARK_STRIP_VST3:-$root/build/OlvenmarkChannelStrip_artefacts/Release/VST3/Olvenmark Channel Strip.vst3}"
strip_lv2="${OLVENMARK_STRIP_LV2:-$root/build/OlvenmarkChannelStrip_artefacts/Release/LV2/Olvenmark Channel Strip.lv2}"
[ -d "$strip" ] && [ -d "$strip_lv2" ] || die "build the strip first (scripts/build.sh): $strip or $strip_lv2 is missing"
command -v ardour7-export >/dev/null || die "Ardour is missing: run scripts/setup-deps.sh"

probe="${OLVENMARK_PROBE_VST3:-}"
probe_lv2="${OLVENMARK_PROBE_LV2:-}"
if [ -z "$probe" ] || [ -z "$probe_lv2" ]; then
  juce=$("$root/scripts/setup-deps.sh")
  olvenmark_use_ccache
  cmake -S "$root/tests/host/latency-probe" -B "$root/build-probe" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOLVENMARK_JUCE_DIR="$juce" "${OLVENMARK_LAUNCHER[@]}" >/dev/null
  cmake --build "$root/build-probe" --target OlvenmarkLatencyProbe_VST3 OlvenmarkLatencyProbe_LV2 -j"$(nproc)" >/dev/null
  probe="${probe:-$root/build-probe/OlvenmarkLatencyProbe_artefacts/Release/VST3/Olvenmark Latency Probe.vst3}"
  probe_lv2="${probe_lv2:-$root/build-probe/OlvenmarkLatencyProbe_artefacts/Release/LV2/Olvenmark Latency Probe.lv2}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ardour scans and caches VST3s in the home folder: give it one that holds only these two. It reads
# the LV2 path when it starts: give it one that holds only the two LV2s.
export HOME="$work/home"
export LV2_PATH="$HOME/.lv2"
mkdir -p "$HOME/.vst3" "$LV2_PATH"
ln -s "$strip" "$HOME/.vst3/"
ln -s "$probe" "$HOME/.vst3/"
ln -s "$strip_lv2" "$LV2_PATH/"
ln -s "$probe_lv2" "$LV2_PATH/"
for bundle in "$HOME"/.vst3/*.vst3; do
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$bundle" >/dev/null
done

measure() {
  local label=$1 format=$2 plugin=$3 latency=$4
  local session="$work/$label"
  export OLVENMARK_PROBE_LATENCY=$latency
  local attempt
  for attempt in 1 2 3; do
    rm -rf "$session"
    ardour7-lua "$root/tests/host/ardour/build-session.lua" "$session" session "$format" "$plugin" 2 \
      >"$work/$label.build.log" 2>&1 && break
    [ "$attempt" -lt 3 ] || { cat "$work/$label.build.log" >&2; die "could not build the $label session"; }
  done
  local ok=0 heap=0 other=0 hang=0 long=0 status
  for i in $(seq "$exports"); do
    status=0
    env "${heap_checks[@]}" OLVENMARK_PROBE_LOG="$work/$label.$i.probe" timeout 120 ardour7-export -b float -o "$work/$label.wav" "$session" session >"$work/$label.$i.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] && [ -s "$work/$label.wav" ]; then
      ok=$((ok + 1))
    elif [ "$status" -eq 124 ]; then
      hang=$((hang + 1))
    elif grep -qE "double free or corruption|corrupted size vs\. prev_size|free\(\): invalid|malloc\(\): |munmap_chunk\(\)" "$work/$label.$i.log"; then
      heap=$((heap + 1))
    else
      other=$((other + 1))
      echo "-- $label export $i failed with status $status:" >&2
      tail -5 "$work/$label.$i.log" >&2
    fi
    grep -qs "latency probe: a process call" "$work/$label.$i.probe" && long=$((long + 1))
    rm -f "$work/$label.wav"
  done
  printf '%-24s %3d exports: ok %3d  heap %3d  other %3d  hang %3d  long calls %3d\n' \
    "$label" "$exports" "$ok" "$heap" "$other" "$hang" "$long"
  grep -hs "latency probe: a process call" "$work/$label".*.probe | sort | uniq -c | sort -rn | head -3 || true
}

heap_checks=()
[ "${OLVENMARK_HEAP_CHECKS:-0}" = 1 ] && heap_checks=(MALLOC_CHECK_=3 MALLOC_PERTURB_=165)
echo "Ardour: $(ardour7-export --version 2>&1 | head -1)${heap_checks[*]:+, exports with ${heap_checks[*]}}"
measure "strip (420 at 48 kHz)" VST3 "Olvenmark Channel Strip" 420
measure "probe, latency 420" VST3 "Olvenmark Latency Probe" 420
measure "probe, latency 0" VST3 "Olvenmark Latency Probe" 0
measure "LV2 strip (420)" LV2 "Olvenmark Channel Strip" 420
measure "LV2 probe, latency 420" LV2 "Olvenmark Latency Probe" 420
