#!/usr/bin/env bash
# The analyser's throughput on one hour of stereo 48 kHz 16-bit noise (about
# 690 MB, generated here and removed afterwards), against `sox FILE -n stats`
# on the same file in the same run: the per-buffer CSV, and the summary on
# one thread and on two (--threads). Then the whole check with the loudness
# (--summary --loudness: the meter, the loudness and the true peak) on one
# thread and on one per core, against ffmpeg's loudness meter with its true
# peak (`ffmpeg -nostats -i FILE -af ebur128=peak=true -f null -`, when
# ffmpeg is installed: apt-get install ffmpeg). The programs take turns,
# ROUNDS times, so that the machine's drift falls on all alike; each figure
# is the median of its rounds. The machine's load is printed before and
# after: figures taken under load from other work are slower and noisier.
# QUORVEL_OTHER_ANALYSER=PROGRAM adds another build's summary (on one thread
# and on two) to every round, to tell a change's cost.
#   bench/analyser-throughput.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-3600}
rounds=${3:-3}
analyser=$build/tools/analyse/quorvel-analyse
[[ -x $analyser ]] || { echo "build the analyser first: $analyser is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/programme.wav

echo "generating $seconds s of stereo noise..."
sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" whitenoise vol 0.5
ls -l "$file" | awk '{printf "file: %.0f MB\n", $5 / 1e6}'
cat "$file" >/dev/null  # every run reads from the page cache

elapsed() { # COMMAND...: prints the wall-clock seconds it took
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cores=$(nproc)
names=() commands=()
add() { names+=("$1"); commands+=("$2"); } # NAME COMMAND
add "quorvel-analyse (CSV)" "$analyser $file"
other=${QUORVEL_OTHER_ANALYSER:-}
for threads in 1 2; do
  plural=$([[ $threads == 1 ]] || echo s)
  add "quorvel-analyse --summary, $threads thread$plural" "$analyser --summary --threads $threads $file"
  if [[ -n $other ]]; then
    add "other build --summary, $threads thread$plural" "$other --summary --threads $threads $file"
  fi
done
sox_index=${#commands[@]}
add "sox FILE -n stats" "sox $file -n stats"
add "quorvel-analyse --summary --loudness, 1 thread" "$analyser --summary --loudness --threads 1 $file"
add "quorvel-analyse --summary --loudness, $cores threads" "$analyser --summary --loudness $file"
ffmpeg_index=
if command -v ffmpeg >/dev/null; then
  ffmpeg_index=${#commands[@]}
  add "ffmpeg -af ebur128=peak=true" "ffmpeg -nostats -i $file -af ebur128=peak=true -f null -"
else
  echo "ffmpeg is not installed (apt-get install ffmpeg): the loudness is timed without it"
fi
declare -A times
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; ++round)); do
  for i in "${!commands[@]}"; do
    # shellcheck disable=SC2086  # the command's words
    times[$i]+="$(elapsed ${commands[$i]}) "
  done
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# shellcheck disable=SC2086
sox_time=$(median ${times[$sox_index]})
ffmpeg_time=
# shellcheck disable=SC2086
[[ -n $ffmpeg_index ]] && ffmpeg_time=$(median ${times[$ffmpeg_index]})
for i in "${!commands[@]}"; do
  # shellcheck disable=SC2086
  t=$(median ${times[$i]})
  against="$(ratio "$sox_time" "$t") x sox"
  # The loudness against ffmpeg's.
  if [[ -n $ffmpeg_time && ( ${commands[$i]} == *--loudness* || $i == "$ffmpeg_index" ) ]]; then
    against="$(ratio "$ffmpeg_time" "$t") x ffmpeg"
  fi
  printf '%-50s %7s s  %6s x real time  %9s   (rounds: %s)\n' "${names[$i]}" "$t" \
    "$(ratio "$seconds" "$t")" "$against" "${times[$i]% }"
done
