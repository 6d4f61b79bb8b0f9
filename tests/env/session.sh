# Sourced by the scripts that run the meter on servers of their own (make
# run's headless demo, the benchmarks, the trials):
#   session_start DIR FIRST   an X server with openbox and a PulseAudio null
#                             sink, both kept under DIR, on the first free
#                             display from FIRST; exports DISPLAY,
#                             XDG_RUNTIME_DIR, PULSE_SERVER, PULSE_CLIENTCONFIG
#   session_stop DIR          stops both (safe to call more than once)
#   session_tone FILE         writes the steady test tone: 997 Hz (buffers meet
#                             every phase), A at -12 dBFS, B at -18 dBFS, 10 s
#   session_play_loop FILE    plays FILE into the null sink over and over;
#                             the player's pid is in $session_player
#   session_window_place WIN  prints where window WIN's client area stands
#                             on the screen: "X Y"
session_testenv=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/testenv.sh

session_start() {
  local dir=$1 n=$2
  while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
  "$session_testenv" start-x "$dir" "$n" >/dev/null
  "$session_testenv" start-sound "$dir" >/dev/null
  export DISPLAY=:$n XDG_RUNTIME_DIR=$dir/run PULSE_SERVER=unix:$dir/run/pulse/native
  export PULSE_CLIENTCONFIG=$dir/client.conf
}

session_stop() {
  "$session_testenv" stop-sound "$1" >/dev/null 2>&1 || true
  "$session_testenv" stop-x "$1" >/dev/null 2>&1 || true
}

session_tone() {
  sox -n -r 48000 -b 16 -c 2 "$1" synth 10 sine 997 remix 1v0.251 1v0.126
}

session_play_loop() {
  (while true; do paplay "$1"; done) >/dev/null 2>&1 &
  session_player=$!
}

session_window_place() {
  xwininfo -id "$1" 2>/dev/null |
    awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }'
}
