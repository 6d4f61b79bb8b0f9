#!/usr/bin/env bash
# Starts and stops the real servers that the tests run against:
#   testenv.sh start-x DIR N      Xvfb on display :N with the openbox window manager
#   testenv.sh stop-x DIR
#   testenv.sh start-sound DIR    PulseAudio with a null sink whose monitor is the
#                                 default source, reached through DIR/run
#   testenv.sh stop-sound DIR
# The servers outlive this script; their pids and logs are kept in DIR.
set -euo pipefail

cmd=${1:?usage: testenv.sh start-x|stop-x|start-sound|stop-sound DIR [N]}
dir=${2:?missing DIR}
mkdir -p "$dir"

# wait_until SECONDS COMMAND...: polls COMMAND every 50 ms.
wait_until() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.05
  done
}

# stop_pid FILE: ends the process named in FILE and waits for it to go.
stop_pid() {
  local file=$1 pid
  [[ -f $file ]] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
}

# start_daemon NAME COMMAND...: runs COMMAND detached, logging to DIR/NAME.log.
start_daemon() {
  local name=$1; shift
  setsid "$@" </dev/null >"$dir/$name.log" 2>&1 &
  echo $! >"$dir/$name.pid"
}

case $cmd in
start-x)
  n=${3:?missing display number}
  stop_pid "$dir/openbox.pid"
  stop_pid "$dir/xvfb.pid"
  if [[ -e /tmp/.X$n-lock ]]; then
    owner=$(tr -d ' ' </tmp/.X$n-lock)
    if kill -0 "$owner" 2>/dev/null; then
      echo "display :$n is taken by process $owner; set QUORVEL_TEST_DISPLAY to a free number" >&2
      exit 1
    fi
    rm -f /tmp/.X$n-lock /tmp/.X11-unix/X$n
  fi
  start_daemon xvfb Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset
  if ! wait_until 15 xdpyinfo -display ":$n"; then
    echo "Xvfb did not start on :$n:" >&2; cat "$dir/xvfb.log" >&2; exit 1
  fi
  echo ":$n" >"$dir/display"
  export DISPLAY=":$n"
  start_daemon openbox openbox --sm-disable
  if ! wait_until 15 bash -c 'wmctrl -m | grep -q Openbox'; then
    echo "openbox did not start:" >&2; cat "$dir/openbox.log" >&2; exit 1
  fi
  echo "X server :$n with openbox is ready"
  ;;
stop-x)
  stop_pid "$dir/openbox.pid"
  stop_pid "$dir/xvfb.pid"
  ;;
start-sound)
  stop_pid "$dir/keeper.pid"
  stop_pid "$dir/pulse.pid"
  mkdir -p "$dir/run"
  chmod 700 "$dir/run"
  export XDG_RUNTIME_DIR="$dir/run"
  export PULSE_SERVER="unix:$dir/run/pulse/native"
  # Clients must never start a sound server of their own.
  printf 'autospawn = no\n' >"$dir/client.conf"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
  cat >"$dir/server.pa" <<PA
load-module module-null-sink sink_name=nullsink rate=48000 channels=2
load-module module-native-protocol-unix auth-anonymous=1
set-default-sink nullsink
set-default-source nullsink.monitor
PA
  start_daemon pulse pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
    -F "$dir/server.pa" --log-target=stderr --log-level=error
  if ! wait_until 15 pactl info; then
    echo "PulseAudio did not start:" >&2; cat "$dir/pulse.log" >&2; exit 1
  fi
  # A steady reader keeps the idle null sink delivering periods at once.
  start_daemon keeper parec --latency-msec=25 -d nullsink.monitor --raw --file-format=raw /dev/null
  sleep 2.5
  kill -0 "$(cat "$dir/keeper.pid")" || { echo "the keeper stream ended:" >&2; cat "$dir/keeper.log" >&2; exit 1; }
  echo "PulseAudio is ready at $PULSE_SERVER"
  ;;
stop-sound)
  stop_pid "$dir/keeper.pid"
  stop_pid "$dir/pulse.pid"
  ;;
*)
  echo "unknown command: $cmd" >&2
  exit 2
  ;;
esac
