#!/usr/bin/env bash
# Quorvel against the level meters a Linux user would otherwise open, measured
# the same way in one run: each meter on its own private Xvfb, fed the same
# test programme, over the same span.
#   bench/compare-peers.sh [BUILD_DIR] [SECONDS]
# Peers: pavumeter (PulseAudio, record levels of the same null-sink monitor)
# and meterbridge in PPM mode on JACK's dummy backend, fed a sine by
# jack_simple_client. Prints one table: CPU of each meter's process and of
# its X server, its peak resident memory, and the ratios of Quorvel to each.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
testenv=$here/../tests/env/testenv.sh
work=$(mktemp -d /tmp/quorvel-peers.XXXXXX)
hz=$(getconf CLK_TCK)

for tool in pavumeter meterbridge jackd jack_simple_client Xvfb paplay sox; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install pavumeter meterbridge jackd2 xvfb pulseaudio-utils sox" >&2; exit 1; }
done
quorvel=${QUORVEL_BIN:-$build/quorvel}
[[ -x $quorvel ]] || { echo "build the meter first: $quorvel is missing" >&2; exit 1; }

pids_to_stop=()
cleanup() {
  for pid in "${pids_to_stop[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$testenv" stop-sound "$work/sound" >/dev/null 2>&1 || true
  for d in "$work"/x-*; do [[ -d $d ]] && "$testenv" stop-x "$d" >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

# The test programme: a 1 kHz tone at -12 dBFS on A, -18 dBFS on B, looped.
"$testenv" start-sound "$work/sound" >/dev/null
export XDG_RUNTIME_DIR=$work/sound/run PULSE_SERVER=unix:$work/sound/run/pulse/native \
  PULSE_CLIENTCONFIG=$work/sound/client.conf
sox -n -r 48000 -b 16 -c 2 "$work/tone.wav" synth 10 sine 1000 remix 1v0.251 1v0.126
( while true; do paplay "$work/tone.wav"; done ) >/dev/null 2>&1 &
pids_to_stop+=($!)

ticks() { # PID: utime + stime in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}
hwm_kb() { awk '/VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# measure NAME DISPLAY_NUMBER COMMAND...: starts COMMAND on a private X
# server, lets it settle, measures over the span, and appends a row.
results=()
measure() {
  local name=$1 n=$2; shift 2
  local xdir=$work/x-$name
  "$testenv" start-x "$xdir" "$n" >/dev/null
  local xpid
  xpid=$(cat "$xdir/xvfb.pid")
  DISPLAY=:$n "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  sleep 3
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$name did not keep running:" >&2; cat "$work/$name.log" >&2; exit 1
  fi
  local m0 x0 m1 x1
  m0=$(ticks "$pid"); x0=$(ticks "$xpid")
  sleep "$seconds"
  m1=$(ticks "$pid"); x1=$(ticks "$xpid")
  local hwm
  hwm=$(hwm_kb "$pid")
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  "$testenv" stop-x "$xdir" >/dev/null
  local mcpu xcpu
  mcpu=$(awk -v a="$m0" -v b="$m1" -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }')
  xcpu=$(awk -v a="$x0" -v b="$x1" -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }')
  results+=("$name $mcpu $xcpu $hwm")
}

config=$work/config
mkdir -p "$config"
XDG_CONFIG_HOME=$config QUORVEL_INPUT_STATS=$work/input-idle.txt measure quorvel 181 "$quorvel"
# Once more with the other core kept busy: the input's counters only (the
# CPU figures of a loaded machine are not comparable).
( while :; do :; done ) &
loader=$!
pids_to_stop+=($loader)
saved=("${results[@]}")
XDG_CONFIG_HOME=$config QUORVEL_INPUT_STATS=$work/input-loaded.txt measure quorvel 184 "$quorvel"
results=("${saved[@]}")
kill "$loader"
measure pavumeter 182 pavumeter --record

# meterbridge lives on JACK: a dummy backend at 48 kHz and a sine client.
jackd --no-realtime -n quorvel-peers -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids_to_stop+=($!)
export JACK_DEFAULT_SERVER=quorvel-peers
sleep 2
jack_simple_client >"$work/jack-client.log" 2>&1 &
pids_to_stop+=($!)
sleep 1
measure meterbridge 183 meterbridge -t ppm -n ppm simple:output1 simple:output2

echo
echo "Each meter for ${seconds} s with a 1 kHz tone; CPU in % of one core (utime+stime from /proc), peak RSS (VmHWM)."
printf '%-12s %10s %10s %10s %10s\n' meter "process" "X server" "together" "peak RSS"
read -r _ qm qx qh <<<"${results[0]}"
for row in "${results[@]}"; do
  read -r name m x h <<<"$row"
  printf '%-12s %9s%% %9s%% %9s%% %7.1f MB\n' "$name" "$m" "$x" \
    "$(awk -v a="$m" -v b="$x" 'BEGIN { printf "%.2f", a + b }')" "$(awk -v k="$h" 'BEGIN { print k / 1024 }')"
done
echo
echo "Quorvel's sound input (the meter's own counters, written at its close):"
for run in idle loaded; do
  f=$work/input-$run.txt
  [[ -f $f ]] || { echo "  $run: no counters written" >&2; continue; }
  awk -v run="$run" '{ v[$1] = $2 } END {
    printf "  %-7s %6.2f buffers/s over %.1f s, %d overruns (sound lost), %d times sound waited for a buffer, at most %d frames\n",
      run == "idle" ? "idle:" : "loaded:", v["buffers_filled"] / v["seconds"], v["seconds"], v["overruns"],
      v["arrived_with_no_buffer"], v["most_frames_held"] }' "$f"
done
echo
echo "How many times cheaper Quorvel is (peer / Quorvel):"
for row in "${results[@]:1}"; do
  read -r name m x h <<<"$row"
  awk -v n="$name" -v qm="$qm" -v qx="$qx" -v qh="$qh" -v m="$m" -v x="$x" -v h="$h" 'BEGIN {
    printf "%-12s process %6.1f x   with X server %6.1f x   memory %5.1f x\n", n,
      (qm > 0 ? m / qm : 0), (qm + qx > 0 ? (m + x) / (qm + qx) : 0), (qh > 0 ? h / qh : 0) }'
done
