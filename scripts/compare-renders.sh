#!/usr/bin/env bash
# Renders every factory preset at 44.1, 48 and 96 kHz in blocks of 37, 512 and 1000 samples, for
# each of the render tool's generated signals, into a folder; with two folders, compares them byte
# for byte. Used around a change that must not move the sound by a single bit:
#
#   scripts/compare-renders.sh render build/tools/render/olvenmark_render /tmp/before
#   ... change, rebuild ...
#   scripts/compare-renders.sh render build/tools/render/olvenmark_render /tmp/after
#   scripts/compare-renders.sh compare /tmp/before /tmp/after
set -euo pipefail

usage() {
    echo "usage: $0 render RENDER-TOOL FOLDER | compare FOLDER-A FOLDER-B" >&2
    exit 2
}

[[ $# -eq 3 ]] || usage
case "$1" in
render)
    tool=$2 out=$3
    [[ -x "$tool" ]] || { echo "not an executable: $tool" >&2; exit 2; }
    mkdir -p "$out"
    jobs=$(nproc 2>/dev/null || echo 2)
    # One line per render: preset, rate, block, signal; the file name keeps only safe characters.
    "$tool" --list-presets | cut -f1 | while IFS= read -r preset; do
        for rate in 44100 48000 96000; do
            for block in 37 512 1000; do
                for signal in drums tone noise; do
                    printf '%s\t%s\t%s\t%s\n' "$preset" "$rate" "$block" "$signal"
                done
            done
        done
    done | tr '\t\n' '\0\0' | xargs -0 -n4 -P"$jobs" sh -c '
        tool=$0 out=$1 preset=$2 rate=$3 block=$4 signal=$5
        name=$(printf "%s" "$preset" | tr -c "A-Za-z0-9" "_")
        "$tool" --preset "$preset" --rate "$rate" --block "$block" "signal:$signal" \
            "$out/$name-$rate-$block-$signal.wav" > /dev/null
    ' "$tool" "$out"
    echo "$(find "$out" -name '*.wav' | wc -l) renders in $out"
    ;;
compare)
    a=$2 b=$3
    total=0 differ=0
    while IFS= read -r -d '' file; do
        name=${file#"$a"/}
        total=$((total + 1))
        if [[ ! -f "$b/$name" ]] || ! cmp -s "$file" "$b/$name"; then
            echo "differs: $name"
            differ=$((differ + 1))
        fi
    done < <(find "$a" -name '*.wav' -print0 | sort -z)
    extra=$(comm -13 <(cd "$a" && find . -name '*.wav' | sort) <(cd "$b" && find . -name '*.wav' | sort) | wc -l)
    echo "$((total - differ)) of $total renders identical; $extra only in $b"
    [[ $total -gt 0 && $differ -eq 0 && $extra -eq 0 ]]
    ;;
*) usage ;;
esac
