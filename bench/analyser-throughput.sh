#!/usr/bin/env bash
# The analyser's throughput on one hour of stereo 48 kHz 16-bit noise (about
# 690 MB, generated here and removed afterwards), against `sox FILE -n stats`
# on the same file in the same run.
#   bench/analyser-throughput.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-3600}
analyser=$build/tools/analyse/quorvel-analyse
[[ -x $analyser ]] || { echo "build the analyser first: $analyser is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/programme.wav

echo "generating $seconds s of stereo noise..."
sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" whitenoise vol 0.5
ls -l "$file" | awk '{printf "file: %.0f MB\n", $5 / 1e6}'
cat "$file" >/dev/null  # both runs read from the page cache

elapsed() { # COMMAND...: prints the wall-clock seconds it took
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

ours=$(elapsed "$analyser" "$file")
sox_time=$(elapsed sox "$file" -n stats)
printf '%-20s %8s s  %8s x real time\n' "quorvel-analyse" "$ours" "$(ratio "$seconds" "$ours")"
printf '%-20s %8s s  %8s x real time\n' "sox FILE -n stats" "$sox_time" "$(ratio "$seconds" "$sox_time")"
echo "quorvel-analyse is $(ratio "$sox_time" "$ours") times faster than sox"
