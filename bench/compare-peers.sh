#!/usr/bin/env bash
# Quorvel against the level meters a Linux user would otherwise open, and
# against the cheapest possible client of the same sound server, measured
# interleaved: in every round each program runs in turn for the same span on
# the same tone, so that the machine's drift falls on all of them alike.
#   bench/compare-peers.sh [BUILD_DIR] [ROUNDS] [SECONDS]
# Peers: pavumeter (record levels of the same null-sink monitor) and
# meterbridge in PPM mode on JACK's dummy backend fed a sine by
# jack_simple_client (jackd's own CPU is not counted). The floor: parec
# --latency-msec=12 on the same source, writing to /dev/null. Each meter has
# an Xvfb of its own, whose CPU is counted with it. CPU is summed over all
# of a process's threads from /proc/PID/task/*/schedstat (nanoseconds), as
# a share of one core; peak memory is VmHWM.
# With QUORVEL_OTHER naming another build of the meter (an earlier one, say),
# it runs too in every round, as "quorvel-other", so that the two meters are
# compared within one run.
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-5}
seconds=${3:-20}
here=$(cd "$(dirname "$0")" && pwd)
testenv=$here/../tests/env/testenv.sh
work=$(mktemp -d /tmp/quorvel-peers.XXXXXX)

for tool in pavumeter meterbridge jackd jack_simple_client Xvfb paplay parec sox; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install pavumeter meterbridge jackd2 xvfb pulseaudio-utils sox" >&2; exit 1; }
done
quorvel=${QUORVEL_BIN:-$build/quorvel}
[[ -x $quorvel ]] || { echo "build the meter first: $quorvel is missing" >&2; exit 1; }
other=${QUORVEL_OTHER:-}
[[ -z $other || -x $other ]] || { echo "QUORVEL_OTHER: $other is not a program" >&2; exit 1; }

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

# meterbridge lives on JACK: a dummy backend at 48 kHz and a sine client.
jackd --no-realtime -n quorvel-peers -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids_to_stop+=($!)
export JACK_DEFAULT_SERVER=quorvel-peers
sleep 2
jack_simple_client >"$work/jack-client.log" 2>&1 &
pids_to_stop+=($!)

# An X server of each meter's own, kept for every round.
declare -A display xpid
n=181
for name in quorvel ${other:+quorvel-other} pavumeter meterbridge; do
  "$testenv" start-x "$work/x-$name" "$n" >/dev/null
  display[$name]=$n
  xpid[$name]=$(cat "$work/x-$name/xvfb.pid")
  n=$((n + 1))
done

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
hwm_kb() { awk '/VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

mkdir -p "$work/config"
results=$work/results
# run NAME ROUND COMMAND...: one measurement, appended to the results as
# "name round process% xserver% peak_kB".
run() {
  local name=$1 round=$2; shift 2
  local x=${xpid[$name]:-}
  DISPLAY=:${display[$name]:-0} XDG_CONFIG_HOME=$work/config "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  sleep 3
  kill -0 "$pid" 2>/dev/null || { echo "$name did not keep running:" >&2; cat "$work/$name.log" >&2; exit 1; }
  local p0 x0=0 t0 p1 x1=0 t1
  p0=$(cpu_ns "$pid"); [[ -n $x ]] && x0=$(cpu_ns "$x"); t0=$(date +%s%N)
  sleep "$seconds"
  p1=$(cpu_ns "$pid"); [[ -n $x ]] && x1=$(cpu_ns "$x"); t1=$(date +%s%N)
  local hwm
  hwm=$(hwm_kb "$pid")
  kill "$pid" 2>/dev/null
  # A program that does not end on SIGTERM within two seconds is killed.
  for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v n="$name" -v r="$round" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) -v h="$hwm" \
    'BEGIN { printf "%s %d %.3f %.3f %d\n", n, r, 100 * p / t, 100 * x / t, h }' | tee -a "$results"
}

echo "Each program for ${seconds} s a round, ${rounds} rounds, on a 1 kHz tone; CPU in % of one core."
echo "name round process% xserver% peak_kB"
for r in $(seq "$rounds"); do
  QUORVEL_INPUT_STATS=$work/input-$r.txt run quorvel "$r" "$quorvel"
  [[ -z $other ]] || run quorvel-other "$r" "$other"
  run pavumeter "$r" pavumeter --record
  run meterbridge "$r" meterbridge -t ppm -n ppm simple:output1 simple:output2
  run parec "$r" parec --latency-msec=12 -d nullsink.monitor --raw /dev/null
done

echo
echo "== summed over the rounds (process, its X server, together; peak RSS)"
awk '{ p[$1] += $3; x[$1] += $4; n[$1]++; if ($5 > h[$1]) h[$1] = $5 }
  END {
    for (k in p) printf "%-12s %7.3f %% %7.3f %% %7.3f %%  %6.1f MB\n", k, p[k] / n[k], x[k] / n[k], (p[k] + x[k]) / n[k], h[k] / 1024
  }' "$results" | sort
awk '{ p[$1] += $3; x[$1] += $4 }
  END {
    q = p["quorvel"] + x["quorvel"]
    cheapest = p["pavumeter"] + x["pavumeter"]; peer = "pavumeter"
    if (p["meterbridge"] + x["meterbridge"] < cheapest) { cheapest = p["meterbridge"] + x["meterbridge"]; peer = "meterbridge" }
    printf "\nthe cheapest peer (%s) / quorvel, X servers counted: %.2f x\n", peer, cheapest / q
    printf "quorvel process / parec --latency-msec=12: %.2f x\n", p["quorvel"] / p["parec"]
    printf "quorvel with its X server / parec: %.2f x\n", q / p["parec"]
    if ("quorvel-other" in p) printf "quorvel-other / quorvel, X servers counted: %.3f x\n", (p["quorvel-other"] + x["quorvel-other"]) / q
  }' "$results"
echo
echo "Quorvel's sound input in each round (its own counters, written at its close):"
for r in $(seq "$rounds"); do
  f=$work/input-$r.txt
  [[ -f $f ]] || { echo "  round $r: no counters written"; continue; }
  awk -v r="$r" '{ v[$1] = $2 } END {
    printf "  round %d: %.2f buffers/s over %.1f s, %d overruns, %d times sound waited for a buffer, at most %d frames waiting\n",
      r, v["buffers_filled"] / v["seconds"], v["seconds"], v["overruns"], v["arrived_with_no_buffer"], v["most_frames_held"] }' "$f"
done
