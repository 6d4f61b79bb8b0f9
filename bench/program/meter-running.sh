#!/usr/bin/env bash
# The running meter's cost, on a private X server (Xvfb with openbox) and a
# private sound server playing a steady tone into the null sink it records:
#  - CPU time of the meter's process and of the X server over a span, as a
#    share of one core (utime + stime from /proc);
#  - the meter's peak resident memory (VmHWM);
#  - the time from starting the program to its first paint (first_paint_probe).
#   bench/program/meter-running.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/env/session.sh"
meter=$build/quorvel
probe=$build/bench/program/first_paint_probe
for f in "$meter" "$probe"; do
  [[ -x $f ]] || { echo "build first: $f is missing" >&2; exit 1; }
done
work=$(mktemp -d /tmp/quorvel-bench.XXXXXX)
meter_pid=""
player_pid=""
cleanup() {
  [[ -n $player_pid ]] && kill "$player_pid" 2>/dev/null
  [[ -n $meter_pid ]] && kill "$meter_pid" 2>/dev/null
  session_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

session_start "$work" 70
export XDG_CONFIG_HOME=$work/config
xpid=$(cat "$work/xvfb.pid")
hz=$(getconf CLK_TCK)
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

echo "== time to first paint (fresh settings, no tone)"
"$probe" "$meter" 10

# A tone at -12 dBFS on A and -18 dBFS on B, looped, so the needles stand
# still while the input is read and drawn 80 times a second.
session_tone "$work/tone.wav"
session_play_loop "$work/tone.wav"
player_pid=$session_player
"$meter" >"$work/meter.log" 2>&1 &
meter_pid=$!
sleep 3
kill -0 "$meter_pid" || { echo "the meter did not keep running:" >&2; cat "$work/meter.log" >&2; exit 1; }

m0=$(ticks "$meter_pid"); x0=$(ticks "$xpid"); t0=$(date +%s.%N)
sleep "$seconds"
m1=$(ticks "$meter_pid"); x1=$(ticks "$xpid"); t1=$(date +%s.%N)
hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$meter_pid/status")
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$meter_pid/status")

echo "== the running meter with a tone playing, over ${seconds} s"
awk -v m="$((m1 - m0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
  -v hwm="$hwm" -v rss="$rss" 'BEGIN {
    span = t1 - t0
    printf "meter process CPU : %.2f %% of one core\n", 100 * m / hz / span
    printf "X server CPU      : %.2f %% of one core\n", 100 * x / hz / span
    printf "together          : %.2f %% of one core\n", 100 * (m + x) / hz / span
    printf "peak resident     : %.1f MB (VmHWM; now %.1f MB)\n", hwm / 1024, rss / 1024
  }'
