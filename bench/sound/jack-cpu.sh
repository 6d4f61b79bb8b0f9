#!/usr/bin/env bash
# The JACK input's CPU at 48 kHz (samples only converted to 16 bits) and at
# 44.1 kHz (resampled to 48 kHz by libsoxr first): two private JACK servers
# on the dummy backend (periods of 1024 frames), each with the tests' tone
# client (1 kHz, -6 and -12 dBFS) connected to the meter's ports, and
# bench/sound/jack_record recording through the input with the meter's
# cycle for SECONDS, the two rates taking turns for ROUNDS rounds so that
# the machine's drift falls on both. The CPU is of every thread of the
# recording process (its own and libjack's, from their schedstat); jackd and
# the tone are not counted.
#   bench/sound/jack-cpu.sh [BUILD_DIR] [ROUNDS] [SECONDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
seconds=${3:-20}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
record="$build/bench/sound/jack_record"
tone="$build/tests/sound/jack_tone"
for program in "$record" "$tone"; do
  [[ -x $program ]] || { echo "build $program first (cmake --build $build --target jack_record jack_tone)" >&2; exit 2; }
done

dir=$(mktemp -d /tmp/quorvel-jack-cpu-XXXXXX)
rates=(48000 44100)
declare -A server tone_pid
for rate in "${rates[@]}"; do server[$rate]=quorvel-bench-$$-$rate; done
cleanup() {
  for rate in "${rates[@]}"; do
    [[ -n ${tone_pid[$rate]:-} ]] && kill "${tone_pid[$rate]}" 2>/dev/null || true
    "$root/tests/env/testenv.sh" stop-jack "$dir" "${server[$rate]}" || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

export JACK_NO_START_SERVER=1
for rate in "${rates[@]}"; do
  "$root/tests/env/testenv.sh" start-jack "$dir" "${server[$rate]}" "$rate" >/dev/null
  JACK_DEFAULT_SERVER=${server[$rate]} "$tone" tone 1000 0.5 0.25 >"$dir/tone-$rate.log" 2>&1 &
  tone_pid[$rate]=$!
done
for rate in "${rates[@]}"; do
  until grep -q ready "$dir/tone-$rate.log"; do sleep 0.05; done
done

echo "JACK input, $rounds rounds of $seconds s at each rate; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A sum
for rate in "${rates[@]}"; do sum[$rate]=0; done
for ((round = 1; round <= rounds; round++)); do
  line="round $round:"
  for rate in "${rates[@]}"; do
    out=$(JACK_DEFAULT_SERVER=${server[$rate]} "$record" "$seconds" tone:A tone:B)
    cpu=$(sed -n 's/^cpu .*, \([0-9.]*\) % of one core$/\1/p' <<<"$out")
    buffers=$(sed -n 's/^buffers .*(\([0-9.]*\) a second)$/\1/p' <<<"$out")
    overruns=$(sed -n 's/^overruns \([0-9]*\),.*/\1/p' <<<"$out")
    loop=$(sed -n 's/^loop thread \([0-9.]*\) %.*/\1/p' <<<"$out")
    sum[$rate]=$(awk -v a="${sum[$rate]}" -v b="$cpu" 'BEGIN { print a + b }')
    line+=" $rate Hz $cpu % (loop thread $loop %, $buffers buffers/s, $overruns overruns);"
  done
  echo "$line"
done
awk -v a="${sum[48000]}" -v b="${sum[44100]}" -v n="$rounds" \
  'BEGIN { printf "mean: 48000 Hz %.3f %%, 44100 Hz %.3f %% of one core; 44.1 kHz costs %.2f x 48 kHz\n", a / n, b / n, b / a }'
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
