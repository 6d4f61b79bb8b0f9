#!/usr/bin/env bash
# Quorvel against the level meters a Linux user would otherwise open, and
# against the cheapest possible client of the same sound server, measured
# interleaved: in every round each program runs in turn for the same span on
# the same tone, so that the machine's drift falls on all of them alike.
#   bench/compare-peers.sh [BUILD_DIR] [ROUNDS] [SECONDS]
# Two kinds of round, taken in turn within every round:
# - PulseAudio: the meter on a private PulseAudio's null-sink monitor, a 1
#   kHz tone at -12 dBFS on A and -18 dBFS on B looped into the sink, against
#   pavumeter (record levels of the same monitor); the floor is parec
#   --latency-msec=12 on the same source, writing to /dev/null.
# - JACK: two private JACK servers on the dummy backend (periods of 1024
#   frames), at 48 and 44.1 kHz, each with the tests' tone client
#   (build/tests/sound/jack_tone, the same tone as above on its ports
#   tone:A and tone:B). On the 48 kHz server the meter (--input
#   jack:tone:A,tone:B, as "quorvel-jack") runs against meterbridge in PPM
#   mode and jkmeter, all three fed by that tone; the meter runs on the
#   44.1 kHz server too ("quorvel-jack-44k", resampled to 48 kHz by
#   libsoxr). jackd and the tone are not counted.
# Each meter has an Xvfb of its own, whose CPU is counted with it. CPU is
# summed over all of a process's threads from /proc/PID/task/*/schedstat
# (nanoseconds), as a share of one core; peak memory is VmHWM.
# With QUORVEL_OTHER naming another build of the meter (an earlier one, say),
# it runs too in every round, on PulseAudio as "quorvel-other" (started with
# no options), so that the two meters are compared within one run;
# QUORVEL_OTHER_ENV adds "NAME=value" settings, separated by spaces, to its
# environment alone. The same build at screen
# scale 2 against scale 1:
#   QUORVEL_OTHER=build/quorvel QUORVEL_OTHER_ENV=QUORVEL_SCALE=2 bench/compare-peers.sh build 5 20
# With QUORVEL_PEERS_KEEP set, the work folder (every program's log, the
# servers' logs, the results) is kept, and its name said at the end.
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-5}
seconds=${3:-20}
here=$(cd "$(dirname "$0")" && pwd)
testenv=$here/../tests/env/testenv.sh
work=$(mktemp -d /tmp/quorvel-peers.XXXXXX)

for tool in pavumeter meterbridge jkmeter jackd jack_lsp jack_connect Xvfb paplay parec sox; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install pavumeter meterbridge jkmeter jackd2 xvfb pulseaudio-utils sox" >&2; exit 1; }
done
quorvel=${QUORVEL_BIN:-$build/quorvel}
[[ -x $quorvel ]] || { echo "build the meter first: $quorvel is missing" >&2; exit 1; }
tone=$build/tests/sound/jack_tone
[[ -x $tone ]] || { echo "build the JACK tone first: cmake --build $build --target jack_tone" >&2; exit 1; }
other=${QUORVEL_OTHER:-}
[[ -z $other || -x $other ]] || { echo "QUORVEL_OTHER: $other is not a program" >&2; exit 1; }
read -ra other_env <<<"${QUORVEL_OTHER_ENV:-}"
for setting in "${other_env[@]}"; do
  [[ $setting == [A-Za-z_]*=* ]] || { echo "QUORVEL_OTHER_ENV: \"$setting\" is not NAME=value" >&2; exit 1; }
done

# The JACK servers' names are the build tree's own and the same in every
# run: JACK keeps a machine-wide table of eight servers, in which a killed
# server keeps its place until a server of the same name starts again.
tree=$(printf %s "$build" | md5sum | cut -c1-6)
declare -A jack_server
for rate in 48000 44100; do jack_server[$rate]=quorvel-peers-$tree-$rate; done

pids_to_stop=()
cleanup() {
  for pid in "${pids_to_stop[@]}"; do kill "$pid" 2>/dev/null || true; done
  for rate in "${!jack_server[@]}"; do "$testenv" stop-jack "$work/jack" "${jack_server[$rate]}" >/dev/null 2>&1 || true; done
  "$testenv" stop-sound "$work/sound" >/dev/null 2>&1 || true
  for d in "$work"/x-*; do [[ -d $d ]] && "$testenv" stop-x "$d" >/dev/null 2>&1; done
  if [[ -n ${QUORVEL_PEERS_KEEP:-} ]]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The test programme: a 1 kHz tone at -12 dBFS on A, -18 dBFS on B, looped.
"$testenv" start-sound "$work/sound" >/dev/null
export XDG_RUNTIME_DIR=$work/sound/run PULSE_SERVER=unix:$work/sound/run/pulse/native \
  PULSE_CLIENTCONFIG=$work/sound/client.conf
sox -n -r 48000 -b 16 -c 2 "$work/tone.wav" synth 10 sine 1000 remix 1v0.251 1v0.126
( while true; do paplay "$work/tone.wav"; done ) >/dev/null 2>&1 &
pids_to_stop+=($!)

# The same tone on JACK, at 48 and 44.1 kHz: a server of the script's own at
# each rate, the tests' tone client on each (ports tone:A and tone:B).
export JACK_NO_START_SERVER=1
for rate in 48000 44100; do
  server=${jack_server[$rate]}
  if JACK_DEFAULT_SERVER=$server jack_lsp >/dev/null 2>&1; then
    echo "a JACK server named $server already runs (another run of this script on $build?)" >&2; exit 1
  fi
  "$testenv" start-jack "$work/jack" "$server" "$rate" >/dev/null
done
declare -A tone_pid
# start_tone RATE: the tone client on the server at RATE, once it plays.
start_tone() {
  JACK_DEFAULT_SERVER=${jack_server[$1]} "$tone" tone 1000 0.251 0.126 >"$work/tone-$1.log" 2>&1 &
  tone_pid[$1]=$!
  pids_to_stop+=($!)
  for _ in $(seq 200); do grep -q ready "$work/tone-$1.log" && return 0; sleep 0.05; done
  echo "the JACK tone did not start at $1 Hz:" >&2; cat "$work/tone-$1.log" >&2; exit 1
}
for rate in 48000 44100; do start_tone "$rate"; done
# ensure_tone RATE: a tone that has left its server (the server dropped it,
# say, as it may drop a client that falls behind) is started again, and the
# run says so.
ensure_tone() {
  if ! JACK_DEFAULT_SERVER=${jack_server[$1]} jack_lsp 2>/dev/null | grep -qx tone:B; then
    echo "(the tone had left the $1 Hz server; started again. The server's last words:)" >&2
    tail -5 "$work/jack/jackd-${jack_server[$1]}.log" >&2
    kill "${tone_pid[$1]}" 2>/dev/null || true
    start_tone "$1"
  fi
}

# An X server of each meter's own, kept for every round, on displays that
# no one else holds.
declare -A display xpid
n=181
meters=(quorvel ${other:+quorvel-other} pavumeter quorvel-jack quorvel-jack-44k meterbridge jkmeter)
for name in "${meters[@]}"; do
  while [[ -e /tmp/.X$n-lock ]] && kill -0 "$(tr -d ' ' </tmp/.X$n-lock)" 2>/dev/null; do n=$((n + 1)); done
  "$testenv" start-x "$work/x-$name" "$n" >/dev/null
  display[$name]=$n
  xpid[$name]=$(cat "$work/x-$name/xvfb.pid")
  n=$((n + 1))
done

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
hwm_kb() { awk '/VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# The part of the resident memory that is shared memory: for a JACK client,
# mostly the server's own segments, which every client maps.
shmem_kb() { awk '/RssShmem/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# connect_jkmeter: jkmeter takes no ports on its command line; its inputs
# are connected to the tone once they are there.
connect_jkmeter() {
  local server=${jack_server[48000]}
  for _ in $(seq 100); do
    JACK_DEFAULT_SERVER=$server jack_lsp 2>/dev/null | grep -qx 'jkmeter:in-2' && break
    sleep 0.05
  done
  JACK_DEFAULT_SERVER=$server jack_connect tone:A jkmeter:in-1
  JACK_DEFAULT_SERVER=$server jack_connect tone:B jkmeter:in-2
}

# fed_by_tone RATE CLIENT: whether both of CLIENT's inputs are connected to
# the tone on the server at RATE (the meters' port names differ).
fed_by_tone() {
  JACK_DEFAULT_SERVER=${jack_server[$1]} jack_lsp -c 2>/dev/null | awk -v c="$2:" '
    index($0, c) == 1 { port = $0; next }
    /^ / && port != "" { if ($1 ~ /^tone:[AB]$/) fed[$1] = 1; next }
    { port = "" }
    END { exit !(("tone:A" in fed) && ("tone:B" in fed)) }'
}

mkdir -p "$work/config"
results=$work/results
# run NAME ROUND COMMAND...: one measurement, appended to the results as
# "name round process% xserver% peak_kB shmem_kB" (the shared memory
# resident at the end). With AFTER_START naming a command,
# it runs once the program has started; with JACK_RATE, the program must then
# be fed by that server's tone.
run() {
  local name=$1 round=$2; shift 2
  local x=${xpid[$name]:-}
  [[ -z ${JACK_RATE:-} ]] || ensure_tone "$JACK_RATE"
  DISPLAY=:${display[$name]:-0} XDG_CONFIG_HOME=$work/config "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  [[ -z ${AFTER_START:-} ]] || $AFTER_START >>"$work/$name.log" 2>&1
  sleep 3
  kill -0 "$pid" 2>/dev/null || { echo "$name did not keep running:" >&2; cat "$work/$name.log" >&2; exit 1; }
  if [[ -n ${JACK_RATE:-} ]] && ! fed_by_tone "$JACK_RATE" "$JACK_CLIENT"; then
    echo "$name is not fed by the tone at $JACK_RATE Hz:" >&2
    JACK_DEFAULT_SERVER=${jack_server[$JACK_RATE]} jack_lsp -c >&2; cat "$work/$name.log" >&2; exit 1
  fi
  local p0 x0=0 t0 p1 x1=0 t1
  p0=$(cpu_ns "$pid"); [[ -n $x ]] && x0=$(cpu_ns "$x"); t0=$(date +%s%N)
  sleep "$seconds"
  p1=$(cpu_ns "$pid"); [[ -n $x ]] && x1=$(cpu_ns "$x"); t1=$(date +%s%N)
  local hwm shmem
  hwm=$(hwm_kb "$pid")
  shmem=$(shmem_kb "$pid")
  kill "$pid" 2>/dev/null
  # A program that does not end on SIGTERM within two seconds is killed.
  for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v n="$name" -v r="$round" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) -v h="$hwm" -v s="$shmem" \
    'BEGIN { printf "%s %d %.3f %.3f %d %d\n", n, r, 100 * p / t, 100 * x / t, h, s }' | tee -a "$results"
}

echo "Each program for ${seconds} s a round, ${rounds} rounds, on a 1 kHz tone; CPU in % of one core."
echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
[[ -z $other ]] || echo "quorvel-other: $other${QUORVEL_OTHER_ENV:+, with $QUORVEL_OTHER_ENV}"
echo "name round process% xserver% peak_kB shmem_kB"
j48=${jack_server[48000]} j44=${jack_server[44100]}
for r in $(seq "$rounds"); do
  QUORVEL_INPUT_STATS=$work/input-quorvel-$r.txt run quorvel "$r" "$quorvel" --input pulse
  [[ -z $other ]] || run quorvel-other "$r" env "${other_env[@]}" "$other"
  run pavumeter "$r" pavumeter --record
  run parec "$r" parec --latency-msec=12 -d nullsink.monitor --raw /dev/null
  JACK_RATE=48000 JACK_CLIENT=Quorvel QUORVEL_INPUT_STATS=$work/input-quorvel-jack-$r.txt \
    run quorvel-jack "$r" env JACK_DEFAULT_SERVER="$j48" "$quorvel" --input jack:tone:A,tone:B
  JACK_RATE=44100 JACK_CLIENT=Quorvel QUORVEL_INPUT_STATS=$work/input-quorvel-jack-44k-$r.txt \
    run quorvel-jack-44k "$r" env JACK_DEFAULT_SERVER="$j44" "$quorvel" --input jack:tone:A,tone:B
  JACK_RATE=48000 JACK_CLIENT=ppm \
    run meterbridge "$r" env JACK_DEFAULT_SERVER="$j48" meterbridge -t ppm -n ppm tone:A tone:B
  JACK_RATE=48000 JACK_CLIENT=jkmeter AFTER_START=connect_jkmeter \
    run jkmeter "$r" env JACK_DEFAULT_SERVER="$j48" jkmeter -name jkmeter
done
echo "Load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "== averaged over the rounds (process, its X server, together; peak RSS, of which shared memory)"
awk '{ p[$1] += $3; x[$1] += $4; n[$1]++; if ($5 > h[$1]) { h[$1] = $5; s[$1] = $6 } }
  END {
    for (k in p) printf "%-16s %7.3f %% %7.3f %% %7.3f %%  %6.1f MB  %6.1f MB\n", k, p[k] / n[k], x[k] / n[k], (p[k] + x[k]) / n[k], h[k] / 1024, s[k] / 1024
  }' "$results" | sort
echo
echo "== per round, process + X server (%)"
awk '{ t[$1, $2] = $3 + $4; names[$1] = 1; if ($2 > rounds) rounds = $2 }
  END {
    for (k in names) {
      line = sprintf("%-16s", k)
      for (r = 1; r <= rounds; r++) line = line sprintf(" %6.3f", t[k, r])
      print line
    }
  }' "$results" | sort
awk '{ p[$1] += $3; x[$1] += $4; t[$1, $2] = $3 + $4; if ($2 > rounds) rounds = $2 }
  END {
    q = p["quorvel"] + x["quorvel"]
    mb = p["meterbridge"] + x["meterbridge"]; jk = p["jkmeter"] + x["jkmeter"]
    pa = p["pavumeter"] + x["pavumeter"]
    printf "\nPulseAudio: pavumeter / quorvel, X servers counted: %.2f x\n", pa / q
    printf "quorvel process / parec --latency-msec=12: %.2f x\n", p["quorvel"] / p["parec"]
    printf "quorvel with its X server / parec: %.2f x\n", q / p["parec"]
    qj = p["quorvel-jack"] + x["quorvel-jack"]
    peer = mb < jk ? "meterbridge" : "jkmeter"; cheaper = mb < jk ? mb : jk
    printf "JACK 48 kHz: the cheaper peer (%s) / quorvel-jack, X servers counted: %.2f x (meterbridge %.2f x, jkmeter %.2f x)\n", peer, cheaper / qj, mb / qj, jk / qj
    qk = p["quorvel-jack-44k"] + x["quorvel-jack-44k"]
    printf "JACK: quorvel at 44.1 kHz / at 48 kHz, X servers counted: %.3f x (process alone %.3f x); per round:", qk / qj, p["quorvel-jack-44k"] / p["quorvel-jack"]
    for (r = 1; r <= rounds; r++) printf " %.2f", t["quorvel-jack-44k", r] / t["quorvel-jack", r]
    printf "\n"
    if ("quorvel-other" in p) printf "quorvel-other / quorvel, X servers counted: %.3f x\n", (p["quorvel-other"] + x["quorvel-other"]) / q
  }' "$results"
echo
echo "Quorvel's sound input in each round (its own counters, written at its close):"
for r in $(seq "$rounds"); do
  for name in quorvel quorvel-jack quorvel-jack-44k; do
    f=$work/input-$name-$r.txt
    [[ -f $f ]] || { echo "  round $r, $name: no counters written"; continue; }
    awk -v r="$r" -v n="$name" '{ v[$1] = $2 } END {
      printf "  round %d, %-16s %.2f buffers/s over %.1f s, %d overruns, %d times sound waited for a buffer, at most %d frames waiting\n",
        r, n ":", v["buffers_filled"] / v["seconds"], v["seconds"], v["overruns"], v["arrived_with_no_buffer"], v["most_frames_held"] }' "$f"
  done
done
