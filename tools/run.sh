#!/usr/bin/env bash
# What `make run` starts, with the build folder as $1.
#  - On a desktop (DISPLAY set): the meter, on that display, recording the
#    default sound input. Its settings are the user's own.
#  - With no display (CI, a server): the real meter headless instead, on a
#    private X server with a window manager and a private sound server whose
#    null sink it records, while a short test programme plays: a tone
#    stepping through the marks, an overload, and an M/S passage; then the
#    meter once more at scale 2, as on a 200 % desktop. Screenshots go to
#    BUILD/demo/ and their paths are printed.
set -euo pipefail
build=$(realpath "${1:-build}")
meter=$build/quorvel
[[ -x $meter ]] || { echo "the meter is not built: $meter is missing (run make run)" >&2; exit 1; }

if [[ -n ${DISPLAY:-} ]]; then
  exec "$meter"
fi

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/env/session.sh"
demo=$build/demo
servers=$demo/servers
rm -rf "$demo"
mkdir -p "$demo/config" "$servers"

meter_pid=""
player_pid=""
cleanup() {
  [[ -n $player_pid ]] && kill "$player_pid" 2>/dev/null
  [[ -n $meter_pid ]] && kill -9 "$meter_pid" 2>/dev/null
  session_stop "$servers"
}
trap cleanup EXIT

session_start "$servers" 60
echo "No display: running the meter headless on a private X server $DISPLAY and a private sound server."
# The demo's settings folder: the user's own settings are left alone.
export XDG_CONFIG_HOME=$demo/config

# The test programme, one file per passage: a 997 Hz sine on both channels
# at the level of each mark (calibration -12: mark 4 at -12 dBFS, 4 dB a
# mark), full scale for the overload, and a tone on A only for M/S.
tone() { # FILE SECONDS DB_A DB_B
  sox -n -r 48000 -b 16 -c 2 "$1" synth "$2" sine 997 vol 0.99 \
    remix "1v$(awk -v d="$3" 'BEGIN { print 10 ^ (d / 20) }')" "1v$(awk -v d="$4" 'BEGIN { print 10 ^ (d / 20) }')"
}
mkdir -p "$demo/programme"
for mark in 1 2 3 4 5 6 7; do
  tone "$demo/programme/mark$mark.wav" 1.2 $((-12 + 4 * (mark - 4))) $((-12 + 4 * (mark - 4)))
done
tone "$demo/programme/overload.wav" 1.2 0 -3
tone "$demo/programme/a-only.wav" 3.5 -8 -200

# Starts the meter at a scale (1 or 2), its output in LOG, and waits for its
# window (sets meter_pid and window).
start_meter() { # SCALE LOG
  QUORVEL_SCALE=$1 "$meter" >"$2" 2>&1 &
  meter_pid=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^PPM$' 2>/dev/null | head -1) && [[ -n $window ]] && break
    sleep 0.05
  done
  [[ -n $window ]] || { echo "the meter window did not appear at scale $1:" >&2; cat "$2" >&2; exit 1; }
  sleep 0.5
}

start_meter 1 "$demo/meter.log"

shots=()
shoot() { # NAME: the meter window as it is now
  import -window "$window" "$demo/$1.png"
  shots+=("$demo/$1.png")
}
# The meter window's place on the screen (sets wx and wy).
window_place() {
  local geometry
  geometry=$(xwininfo -id "$window")
  wx=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$geometry")
  wy=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$geometry")
}
# Opens the settings dialog with a right press at (X, Y) in the meter
# window, takes NAME of it with its frame, and closes it.
shoot_dialog() { # X Y NAME
  window_place
  xdotool mousemove $((wx + $1)) $((wy + $2)) click 3
  sleep 0.8
  local dialog
  dialog=$(xdotool search --onlyvisible --name '^ Peak Programme Meter$' | head -1)
  if [[ -n $dialog ]]; then
    import -frame -window "$dialog" "$demo/$3.png" 2>/dev/null ||
      import -window "$dialog" "$demo/$3.png"
    shots+=("$demo/$3.png")
    wmctrl -i -c "$dialog"
    sleep 0.3
  fi
}
play_and_shoot() { # FILE NAME: plays FILE, takes NAME near its end
  paplay "$1" &
  player_pid=$!
  sleep 1.0
  shoot "$2"
  wait "$player_pid" || true
  player_pid=""
}

shoot 00-silence
for mark in 1 2 3 4 5 6 7; do
  play_and_shoot "$demo/programme/mark$mark.wav" "0$mark-tone-mark$mark"
done
play_and_shoot "$demo/programme/overload.wav" 08-overload

# The M/S passage: a tone on A only, first as A and B, then, after a click
# on the switch, as M and S. The needles first fall back to rest.
sleep 3
paplay "$demo/programme/a-only.wav" &
player_pid=$!
sleep 1.0
shoot 09-a-only-AB
window_place
xdotool mousemove $((wx + 2 + 232)) $((wy + 2 + 182)) click 1
sleep 1.2
shoot 10-a-only-MS
# The settings dialog, opened with a right press on the face.
shoot_dialog 60 60 11-settings-dialog
wait "$player_pid" || true
player_pid=""

# A close as the window manager asks it: the meter stops recording, stores
# its position and ends.
wmctrl -i -c "$window"
status=0
wait "$meter_pid" || status=$?
meter_pid=""
echo "The meter closed with status $status."

# The meter on a 200 % desktop: started again at scale 2, as QUORVEL_SCALE=2
# asks (a desktop at 192 dpi, Xft.dpi, does the same), during the overload
# passage, and its settings dialog.
start_meter 2 "$demo/meter-scale2.log"
play_and_shoot "$demo/programme/overload.wav" 12-scale2-overload
shoot_dialog 120 120 13-scale2-settings-dialog
wmctrl -i -c "$window"
status=0
wait "$meter_pid" || status=$?
meter_pid=""
echo "The meter at scale 2 closed with status $status."
echo "Screenshots:"
printf '  %s\n' "${shots[@]}"
