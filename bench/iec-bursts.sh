#!/usr/bin/env bash
# The meter against the standard peak programme meter, IEC 60268-10 Type IIa
# (the BBC PPM), read through quorvel-analyse, which runs the meter's own
# arithmetic:
#   - single 5 kHz tone bursts of 10 ms, 5 ms and 1.5 ms at the level where
#     the steady tone reads mark 6, each read in dB against that steady tone:
#     a reading R is worth the level at which the steady tone first reads R
#     (so the dial's scale, four dB a mark, turns readings into dB). The
#     burst is placed at the start of one of the meter's 12.5 ms buffers, and
#     then at every 25th frame of a buffer, for the lowest reading a burst
#     gets when it falls across two buffers;
#   - the needle's fall from mark 7 to mark 1 after a steady tone stops.
# Sox makes the tones (16 bits, no dither). Takes about a minute.
#   bench/iec-bursts.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
analyser=$build/tools/analyse/quorvel-analyse
[[ -x $analyser ]] || { echo "build the analyser first: $analyser is missing" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox (apt-get install sox)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

readonly Rate=48000 Frame=600 Mark6=204 Mark7=237 Mark1=25

# LEVEL_DB FILE [sox effects...]: a 5 kHz tone, 0.5 s, at LEVEL dB re full scale.
tone() {
  local level=$1 file=$2
  shift 2
  sox -D -n -r $Rate -c 2 -b 16 "$file" synth 0.5 sine 5000 vol "${level}dB" "$@"
}
# FILE [OPTIONS...]: the highest reading of the left needle.
highest() {
  local file=$1
  shift
  "$analyser" "$@" "$file" | awk -F, 'NR > 1 && $7 > m { m = $7 } END { print m + 0 }'
}
# READING: the lowest level, to a few thousandths of a dB, at which the
# steady tone reads at least READING.
threshold() {
  local want=$1 low=-40 high=0 middle
  for _ in $(seq 14); do
    middle=$(awk -v a="$low" -v b="$high" 'BEGIN { printf "%.5f", (a + b) / 2 }')
    tone "$middle" "$work/steady.wav"
    if (($(highest "$work/steady.wav") >= want)); then high=$middle; else low=$middle; fi
  done
  echo "$high"
}
# MILLISECONDS OFFSET_FRAMES: the reading of one burst at the mark-6 level,
# starting OFFSET frames into a buffer (after eight buffers of silence).
burst() {
  local frames offset=$2
  frames=$(awk -v ms="$1" -v rate=$Rate 'BEGIN { printf "%d", ms * rate / 1000 }')
  sox -D -n -r $Rate -c 2 -b 16 "$work/burst.wav" synth "${frames}s" sine 5000 vol "${level6}dB" \
    pad "$((8 * Frame + offset))s" 24000s
  highest "$work/burst.wav"
}
decibels() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", a - b }'; }

level6=$(threshold $Mark6)
echo "steady 5 kHz tone reading mark 6 (at the default calibration, mark 4 = -12 dBFS): ${level6} dB re full scale"
printf '\n%-26s %-24s %-30s %s\n' "" "burst in one buffer" "lowest, across two buffers" "IEC 60268-10 Type IIa"
for case in "10 -2.5" "5 -4" "1.5 -9"; do
  read -r ms standard <<<"$case"
  aligned=$(burst "$ms" 0)
  lowest=$aligned
  for ((offset = 25; offset < Frame; offset += 25)); do
    reading=$(burst "$ms" $offset)
    ((reading < lowest)) && lowest=$reading
  done
  printf '%-26s %-24s %-30s %s dB\n' "${ms} ms burst" \
    "$(decibels "$(threshold "$aligned")" "$level6") dB (reads $aligned)" \
    "$(decibels "$(threshold "$lowest")" "$level6") dB (reads $lowest)" "$standard"
done

# The fall: a tone above mark 7 (mark 4 at -18 dBFS puts mark 7 at -6 dBFS),
# then silence; the buffers from the needle's first reading at or below
# mark 7 to its first at or below mark 1.
tone -3 "$work/fall.wav" pad 0 4
fall=$("$analyser" --cal=-18 "$work/fall.wav" | awk -F, -v m7=$Mark7 -v m1=$Mark1 -v rate=$Rate -v frame=$Frame '
  NR == 1 { next }
  $7 > m7 { above = 1; next }
  above && !from { from = $1 }
  from && $7 <= m1 { printf "%.3f", ($1 - from) * frame / rate; exit }')
printf '%-26s %-24s %-30s %s\n' "fall, mark 7 to mark 1" "${fall} s" "" "2.8 ± 0.3 s"
