#!/usr/bin/env bash
# Starts and stops the real servers that the tests run against:
#   testenv.sh start-x DIR N      Xvfb on display :N with the openbox window manager
#   testenv.sh stop-x DIR
#   testenv.sh start-sound DIR    PulseAudio with a null sink whose monitor is the
#                                 default source, reached through DIR/run
#   testenv.sh stop-sound DIR
#   testenv.sh start-pipewire DIR PipeWire with pipewire-pulse and a null sink whose
#                                 monitor is the default source, reached through
#                                 DIR/run; DIR/alsa.conf is an ALSA configuration
#                                 (for ALSA_CONFIG_PATH) whose "default" is
#                                 PipeWire's own ALSA plugin, not the pulse plugin
#   testenv.sh stop-pipewire DIR
# The servers outlive this script; their pids and logs are kept in DIR.
set -euo pipefail

cmd=${1:?usage: testenv.sh start-x|stop-x|start-sound|stop-sound|start-pipewire|stop-pipewire DIR [N]}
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
start-pipewire)
  for name in keeper pipewire-pulse wireplumber pipewire dbus; do stop_pid "$dir/$name.pid"; done
  mkdir -p "$dir/run"
  chmod 700 "$dir/run"
  export XDG_RUNTIME_DIR="$dir/run"
  export PULSE_SERVER="unix:$dir/run/pulse/native"
  printf 'autospawn = no\n' >"$dir/client.conf"
  export PULSE_CLIENTCONFIG="$dir/client.conf"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/run/bus"
  start_daemon dbus dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile
  wait_until 10 test -S "$dir/run/bus" || { echo "dbus did not start:" >&2; cat "$dir/dbus.log" >&2; exit 1; }
  start_daemon pipewire pipewire
  wait_until 10 test -S "$dir/run/pipewire-0" || { echo "PipeWire did not start:" >&2; cat "$dir/pipewire.log" >&2; exit 1; }
  start_daemon wireplumber wireplumber
  start_daemon pipewire-pulse pipewire-pulse
  if ! wait_until 15 pactl info; then
    echo "pipewire-pulse did not start:" >&2; cat "$dir/pipewire-pulse.log" >&2; exit 1
  fi
  pactl load-module module-null-sink sink_name=nullsink rate=48000 channels=2 >/dev/null
  wait_until 10 bash -c 'pactl list short sources | grep -q nullsink.monitor'
  pactl set-default-sink nullsink
  pactl set-default-source nullsink.monitor
  start_daemon keeper parec --latency-msec=25 -d nullsink.monitor --raw --file-format=raw /dev/null

  # PipeWire's own ALSA plugin, from its Debian package unpacked here (the
  # package itself would replace PulseAudio): a private copy of ALSA's
  # configuration whose conf.d holds the system's files but the pulse
  # plugin's default, and the package's two files.
  plugin=$dir/pipewire-alsa
  if [[ ! -d $plugin/usr ]]; then
    mkdir -p "$plugin"
    (cd "$plugin" && apt-get download pipewire-alsa >/dev/null 2>&1) ||
      { echo "cannot download the pipewire-alsa package" >&2; exit 1; }
    dpkg-deb -x "$plugin"/pipewire-alsa_*.deb "$plugin"
  fi
  lib=$(dirname "$(find "$plugin/usr" -name libasound_module_pcm_pipewire.so | head -1)")
  confd=$dir/alsa-conf.d
  rm -rf "$confd"
  mkdir -p "$confd"
  for f in /etc/alsa/conf.d/*.conf; do
    [[ $(basename "$f") == 99-pulse.conf ]] || cp -L "$f" "$confd/"
  done
  cp "$plugin"/usr/share/alsa/alsa.conf.d/*.conf "$confd/"
  printf 'pcm_type.pipewire { lib "%s/libasound_module_pcm_pipewire.so" }\nctl_type.pipewire { lib "%s/libasound_module_ctl_pipewire.so" }\n' \
    "$lib" "$lib" >"$confd/00-pipewire-lib.conf"
  sed "s|\"/etc/alsa/conf.d\"|\"$confd\"|" /usr/share/alsa/alsa.conf >"$dir/alsa.conf"
  sleep 1
  echo "PipeWire is ready at $PULSE_SERVER; its ALSA plugin through ALSA_CONFIG_PATH=$dir/alsa.conf"
  ;;
stop-pipewire)
  for name in keeper pipewire-pulse wireplumber pipewire dbus; do stop_pid "$dir/$name.pid"; done
  ;;
*)
  echo "unknown command: $cmd" >&2
  exit 2
  ;;
esac
