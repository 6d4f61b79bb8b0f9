#!/usr/bin/env bash
# analyse-threads.sh ANALYSER DIR: runs ANALYSER (quorvel-analyse built with
# the thread sanitizer) the ways that start threads, on recordings made in
# DIR: one long file cut into parts read side by side, several files
# analysed at once (one missing among them), both at once, the picture of a
# file read in parts, and the same with the loudness measured in the parts.
# Fails on any ThreadSanitizer report, and on an exit status or output other
# than the one the run calls for.
set -euo pipefail
analyser=${1:?usage: analyse-threads.sh ANALYSER DIR}
dir=${2:?usage: analyse-threads.sh ANALYSER DIR}
mkdir -p "$dir"
cd "$dir"

# A part is at least 1024 buffers of 600 frames (12.8 s): 45 s make three
# parts, 30 s two.
make_file() {  # NAME SECONDS SYNTH BITS
  [ -s "$1" ] || sox -q -n -r 48000 -c 2 -b "$4" "$1" synth "$2" "$3" vol 0.3
}
make_file long-a.wav 45 whitenoise 16
make_file long-b.flac 30 pinknoise 16
make_file short-1.wav 4 whitenoise 16
make_file short-2.wav 5 pinknoise 24
make_file short-3.aiff 3 brownnoise 16
# A recording cut short: its header promises 45 s, its data holds 40 (read
# in three parts, with a warning).
if [ ! -s cut.wav ]; then
  head -c $((44 + 40 * 48000 * 4)) long-a.wav > cut.wav
fi

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
failed=0
run() {  # EXPECTED-STATUS DESCRIPTION ARG...
  local expected=$1 what=$2
  shift 2
  local status=0
  "$analyser" "$@" > out.txt 2> err.txt || status=$?
  # A summary or JSON goes to standard output; the picture to its file.
  local printed=yes
  [[ " $* " == *" --plot "* ]] || [ -s out.txt ] || printed=no
  if [ "$status" != "$expected" ] || grep -q ThreadSanitizer err.txt || [ $printed = no ]; then
    echo "FAILED: $what: quorvel-analyse $* ended with status $status (expected $expected)"
    cat err.txt
    failed=1
  else
    echo "ok: $what"
  fi
}

run 0 "one file in three parts" --summary --threads 3 long-a.wav
run 0 "two files at once, each in two parts" --json --threads 4 long-a.wav long-b.flac
run 2 "six files at once, one missing" --summary --threads 4 \
  short-1.wav short-2.wav missing.wav short-3.aiff long-b.flac cut.wav
run 0 "a file cut short, in three parts" --summary --threads 3 cut.wav
rm -f needles.png
run 0 "the picture of a file read in three parts" --plot needles.png --threads 3 long-a.wav
[ -s needles.png ] || { echo "FAILED: no picture written"; failed=1; }
run 0 "the loudness of one file in three parts" --summary --loudness --threads 3 long-a.wav
run 1 "the loudness of two files at once, each in two parts, against a preset" --json --preset r128 --threads 4 \
  long-a.wav long-b.flac
run 0 "the loudness of a file cut short, in three parts" --summary --loudness --threads 3 cut.wav
rm -f loudness.png
run 0 "the picture with the loudness of a file read in three parts" --plot loudness.png --loudness --threads 3 long-a.wav
[ -s loudness.png ] || { echo "FAILED: no picture with the loudness written"; failed=1; }
exit $failed
