#!/usr/bin/env bash
# Soak run of the sound input: records through the real ALSA layer from a
# private PulseAudio, with the meter's own cycle, for SECONDS (default 660)
# while a 1 kHz tone plays into it and a busy loop keeps the other core
# loaded. Reports the buffers handled against the time recorded and the
# input's overruns; exits non-zero if a buffer was lost or the close
# handshake did not complete.
#   bench/sound/soak.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-660}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
soak="$build/bench/sound/sound_soak"
[[ -x $soak ]] || { echo "build $soak first (cmake --build $build --target sound_soak)" >&2; exit 2; }

dir=$(mktemp -d /tmp/quorvel-soak-XXXXXX)
hog=
player=
cleanup() {
  [[ -n $hog ]] && kill "$hog" 2>/dev/null || true
  [[ -n $player ]] && kill -- "-$player" 2>/dev/null || true
  "$root/tests/env/testenv.sh" stop-sound "$dir" || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$root/tests/env/testenv.sh" start-sound "$dir" >/dev/null
export XDG_RUNTIME_DIR="$dir/run"
export PULSE_SERVER="unix:$dir/run/pulse/native"
export PULSE_CLIENTCONFIG="$dir/client.conf"

# The tone, -6 dBFS on both channels, for longer than the run.
setsid bash -c "sox -q -n -r 48000 -c 2 -b 16 -e signed-integer -t raw - synth $((seconds + 30)) sine 1000 vol 0.5 \
  | paplay --raw --rate=48000 --channels=2 --format=s16le" </dev/null >/dev/null 2>&1 &
player=$!

# The other core, kept busy.
bash -c 'while :; do :; done' &
hog=$!

echo "soak: $seconds s on $(nproc) cores, one kept busy; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$soak" "$seconds" || status=$?
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
