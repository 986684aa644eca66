#!/usr/bin/env bash
# Renders a WAV file through an LV2 plug-in in jalv, Debian's LV2 host for JACK, under a private
# JACK server on the dummy driver (no sound card):
#   render-through-jalv.sh URI INPUT.wav FOLDER NAME...
# For each NAME, jalv loads the plug-in (with the saved state in FOLDER/NAME.state when that
# folder exists), receives the console commands in FOLDER/NAME.commands (when that file exists),
# and the file is played into its inputs; FOLDER/NAME.wav records four channels from the same
# JACK cycles: the input as played (1, 2) and the plug-in's output (3, 4), so the two line up
# sample for sample whatever the timing of the run. LV2_PATH tells jalv where the plug-in is.
#
# The server runs synchronously (-S): a cycle that runs late on a busy machine is late, not
# skipped by part of the graph, so every sample of the output comes from its own input.
set -euo pipefail
[ "$#" -ge 4 ] || { echo "usage: $0 URI INPUT.wav FOLDER NAME..." >&2; exit 2; }
uri=$1 input=$2 folder=$3
shift 3
for tool in jackd jack_lsp jack_connect jalv jack_capture sndfile-jackplay; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing: run scripts/setup-deps.sh" >&2; exit 1; }
done

export JACK_DEFAULT_SERVER="olvenmark-render-$$"
export JACK_NO_AUDIO_RESERVATION=1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Waits until a JACK port exists (all ports are listed with their connections, one per line).
wait_for() {
  for _ in $(seq 100); do
    jack_lsp -c 2>/dev/null | tr -d ' \t' | grep -qx "$1" && return 0
    sleep 0.1
  done
  echo "$0: $1 did not appear" >&2
  return 1
}

jackd --no-realtime -S -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$folder/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { echo "$0: the JACK server did not start:" >&2; cat "$folder/jackd.log" >&2; exit 1; }

# The file (16-bit stereo at 48 kHz) and a margin for the start and the plug-in's latency.
seconds=$(($(stat -c %s "$input") / (48000 * 4) + 2))
for name in "$@"; do
  client="olvenmark-$name"
  state=()
  [ -d "$folder/$name.state" ] && state=(-l "$folder/$name.state")
  rm -f "$folder/$name.wav" "$folder/$name.jalv-in" "$folder/$name.play-in"
  mkfifo "$folder/$name.jalv-in" "$folder/$name.play-in"

  jalv -x -n "$client" "${state[@]}" "$uri" <"$folder/$name.jalv-in" >"$folder/$name.jalv.log" 2>&1 &
  jalv_pid=$!
  pids+=($jalv_pid)
  exec 3>"$folder/$name.jalv-in"
  wait_for "$client:audio_out_2"
  [ -f "$folder/$name.commands" ] && cat "$folder/$name.commands" >&3

  sndfile-jackplay --wait "$input" <"$folder/$name.play-in" >"$folder/$name.play.log" 2>&1 &
  play_pid=$!
  pids+=($play_pid)
  exec 4>"$folder/$name.play-in"
  wait_for jackplay:out_2
  jack_connect jackplay:out_1 "$client:audio_in_1"
  jack_connect jackplay:out_2 "$client:audio_in_2"

  jack_capture -dc -ns -as -c 4 -p jackplay:out_1 -p jackplay:out_2 -p "$client:audio_out_1" \
    -p "$client:audio_out_2" -d "$seconds" "$folder/$name.wav" &
  capture_pid=$!
  pids+=($capture_pid)
  # Let the commands take effect and the recorder connect before the file starts.
  wait_for "jack_capture:input1" 2>/dev/null || true
  sleep 1
  echo >&4
  wait "$capture_pid"
  exec 4>&- 3>&- # end of input: both players quit
  wait "$play_pid" "$jalv_pid" || true
  rm -f "$folder/$name.jalv-in" "$folder/$name.play-in"
done
