#!/usr/bin/env bash
# The README's examples of quorvel-analyse: a generated programme that looks
# like a real one (speech-like bursts, a pause, a loud musical passage with an
# overload, speech again), its summary against mark 6, and its picture in
# docs/analyser-programme.png. Then two deliveries of it, each brought to
# -23 LUFS (the gain its integrated loudness asks for) and checked against
# EBU R128: one whose hit in the music is 12 dB softer, which meets R128
# while its needles go above mark 6 (its picture, with the loudness, in
# docs/analyser-delivery.png), and one with the hit at full scale as before,
# whose true peak fails.
#   docs/analyser-example.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
analyser=$(realpath "$build/tools/analyse/quorvel-analyse")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The same programme every time: the shell's choices, and sox's noise.
RANDOM=19
sox() { command sox -R "$@"; }

# Speech: phrases of band-limited noise cut into syllables, of varied length
# and level, with pauses between them; nearly the same on both channels.
speech() { # PHRASES FILE
  local parts=()
  for ((i = 0; i < $1; ++i)); do
    local length=$((25 + RANDOM % 45)) gain=$((6 + RANDOM % 6)) rate=$((35 + RANDOM % 20))
    sox -V1 -n -r 48000 -c 1 -b 16 phrase.wav synth "${length:0:-1}.${length: -1}" pinknoise \
      band -n 700 1200 tremolo "${rate:0:1}.${rate:1}" 100 fade 0.1 0 0.3 gain -n "-$gain"
    sox -V1 phrase.wav "phrase$i.wav" remix 1 1v0.85
    sox -V1 -n -r 48000 -c 2 -b 16 "pause$i.wav" trim 0 "0.$((3 + RANDOM % 7))"
    parts+=("phrase$i.wav" "pause$i.wav")
  done
  sox -V1 "${parts[@]}" "$2"
}
# Music: bars of plucked notes, a different one on each channel, louder and
# louder, with a hit at full scale (the overload) on the last bar's start, or
# at HIT times full scale.
music() { # FILE [HIT]
  local parts=() notes=(A2 E3 C3 G3 D3 A3 E3 B3 A2 E3 F3 C4 G3 D4)
  for ((bar = 0; bar < 7; ++bar)); do
    sox -V1 -n -r 48000 -c 2 -b 16 "bar$bar.wav" synth 2 pluck "${notes[2 * bar]}" pluck "${notes[2 * bar + 1]}" \
      gain -n "-$((6 - bar / 2))"
    parts+=("bar$bar.wav")
  done
  sox -V1 -n -r 48000 -c 2 -b 16 hit.wav synth 0.3 square 110 square 113 fade 0 0.3 0.25
  sox -V1 -m -v 1 bar6.wav -v "${2:-1}" hit.wav hitbar.wav
  parts[6]=hitbar.wav
  sox -V1 "${parts[@]}" "$1"
}
speech 6 first.wav
music music.wav
speech 7 second.wav
sox -V1 -n -r 48000 -c 2 -b 16 gap.wav trim 0 1.2
sox -V1 first.wav gap.wav music.wav gap.wav second.wav programme.wav
music softer.wav 0.25
sox -V1 first.wav gap.wav softer.wav gap.wav second.wav softer-programme.wav

"$analyser" --summary --limit 6 programme.wav || true
"$analyser" --limit 6 --plot "$here/analyser-programme.png" programme.wav || true

# IN OUT: IN brought to -23 LUFS, as floating-point samples (no clipping).
to_target() {
  local integrated
  integrated=$("$analyser" --json --loudness "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["loudness"]["integrated_lufs"])')
  sox -V1 "$1" -e floating-point -b 32 "$2" gain "$(awk -v i="$integrated" 'BEGIN { printf "%.2f", -23 - i }')"
}
to_target softer-programme.wav delivery.wav
to_target programme.wav hot-delivery.wav
echo
"$analyser" --summary --preset r128 --limit 6 delivery.wav || true
echo
"$analyser" --summary --preset r128 hot-delivery.wav || true
"$analyser" --preset r128 --limit 6 --plot "$here/analyser-delivery.png" delivery.wav || true
