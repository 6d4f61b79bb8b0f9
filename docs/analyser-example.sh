#!/usr/bin/env bash
# The README's example of quorvel-analyse: a generated programme that looks
# like a real one (speech-like bursts, a pause, a loud musical passage with an
# overload, speech again), its summary against mark 6, and its picture in
# docs/analyser-programme.png.
#   docs/analyser-example.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
analyser=$(realpath "$build/tools/analyse/quorvel-analyse")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

RANDOM=19  # the same programme every time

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
# louder, with a hit at full scale (the overload) on the last bar's start.
music() { # FILE
  local parts=() notes=(A2 E3 C3 G3 D3 A3 E3 B3 A2 E3 F3 C4 G3 D4)
  for ((bar = 0; bar < 7; ++bar)); do
    sox -V1 -n -r 48000 -c 2 -b 16 "bar$bar.wav" synth 2 pluck "${notes[2 * bar]}" pluck "${notes[2 * bar + 1]}" \
      gain -n "-$((6 - bar / 2))"
    parts+=("bar$bar.wav")
  done
  sox -V1 -n -r 48000 -c 2 -b 16 hit.wav synth 0.3 square 110 square 113 fade 0 0.3 0.25
  sox -V1 -m -v 1 bar6.wav -v 1 hit.wav hitbar.wav
  parts[6]=hitbar.wav
  sox -V1 "${parts[@]}" "$1"
}
speech 6 first.wav
music music.wav
speech 7 second.wav
sox -V1 -n -r 48000 -c 2 -b 16 gap.wav trim 0 1.2
sox -V1 first.wav gap.wav music.wav gap.wav second.wav programme.wav

"$analyser" --summary --limit 6 programme.wav || true
"$analyser" --limit 6 --plot "$here/analyser-programme.png" programme.wav || true
