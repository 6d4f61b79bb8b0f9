#!/usr/bin/env bash
# The meter's recording cost against arecord's at the meter's own period, on
# one private sound server with a steady tone playing, interleaved: in every
# round each program runs in turn for the same span, so that the machine's
# drift falls on all of them alike.
#   bench/sound/against-arecord.sh [BUILD_DIR] [ROUNDS] [SECONDS] [METER...]
# CPU is summed over all of a process's threads from /proc/PID/task/*/schedstat
# (nanoseconds), as a share of one core. The meter runs on a private Xvfb
# with openbox; its X server's CPU is shown apart. Further METER programs
# (another build of quorvel) are measured in the same rounds.
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-5}
seconds=${3:-20}
shift $(($# < 3 ? $# : 3))
meters=("$build/quorvel" "$@")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/env/session.sh"
for m in "${meters[@]}"; do [[ -x $m ]] || { echo "missing $m" >&2; exit 1; }; done
command -v arecord >/dev/null || { echo "missing arecord (alsa-utils)" >&2; exit 1; }

work=$(mktemp -d /tmp/quorvel-arecord.XXXXXX)
pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  [[ -n ${session_player:-} ]] && kill "$session_player" 2>/dev/null
  session_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT
session_start "$work" 75
export XDG_CONFIG_HOME=$work/config
xpid=$(cat "$work/xvfb.pid")
session_tone "$work/tone.wav"
session_play_loop "$work/tone.wav"

cpu_ns() { # PID: CPU time of all its threads, in ns
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'
}

# run NAME COMMAND...: one measurement; prints "NAME process% x%"
run() {
  local name=$1; shift
  "$@" >"$work/$name.log" 2>&1 &
  pid=$!
  sleep 2
  kill -0 "$pid" 2>/dev/null || { echo "$name did not keep running:" >&2; cat "$work/$name.log" >&2; exit 1; }
  local p0 x0 t0 p1 x1 t1
  p0=$(cpu_ns "$pid"); x0=$(cpu_ns "$xpid"); t0=$(date +%s%N)
  sleep "$seconds"
  p1=$(cpu_ns "$pid"); x1=$(cpu_ns "$xpid"); t1=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  awk -v n="$name" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) \
    'BEGIN { printf "%s %.3f %.3f\n", n, 100 * p / t, 100 * x / t }'
}

results=$work/results
for r in $(seq "$rounds"); do
  for i in "${!meters[@]}"; do
    run "meter$i" "${meters[$i]}" | tee -a "$results" | sed "s/^/round $r: /"
  done
  run arecord arecord -D default -f S16_LE -r 48000 -c 2 --period-size=600 --buffer-size=1800 -t raw /dev/null \
    | tee -a "$results" | sed "s/^/round $r: /"
done
echo "== summed over $rounds rounds of $seconds s (process CPU, % of one core; X server apart)"
for i in "${!meters[@]}"; do echo "meter$i = ${meters[$i]}"; done
awk '{ p[$1] += $2; x[$1] += $3; n[$1]++ }
  END {
    for (k in p) printf "%-8s process %.3f %%  X server %.3f %%\n", k, p[k] / n[k], x[k] / n[k]
    for (k in p) if (k != "arecord") printf "%s / arecord = %.2f\n", k, p[k] / p["arecord"]
  }' "$results" | sort
