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
#   testenv.sh start-jack DIR NAME RATE
#                                 a JACK server named NAME (JACK_DEFAULT_SERVER=NAME
#                                 reaches it) on the dummy backend at RATE frames per
#                                 second, periods of 1024 frames, silent capture ports
#                                 system:capture_1 and _2
#   testenv.sh stop-jack DIR NAME
#   testenv.sh start-wine DIR [DPI]
#                                 a private Wine prefix in DIR/prefix (made once,
#                                 kept for later runs) and a persistent wineserver
#                                 for it, so that each Windows program starts at once;
#                                 with DPI, the prefix's desktop has that many dots
#                                 per inch (Wine's LogPixels; 96 otherwise)
#   testenv.sh stop-wine DIR      ends that wineserver (and the programs left in it)
#   testenv.sh run-wine DIR EXE [ARG...]
#                                 runs a Windows program under Wine in DIR's private
#                                 prefix, making the prefix first if it is missing
#                                 (the emulator of the Windows build's tests)
# The servers outlive this script; their pids and logs are kept in DIR.
set -euo pipefail

cmd=${1:?usage: testenv.sh start-x|stop-x|start-sound|stop-sound|start-pipewire|stop-pipewire|start-jack|stop-jack|start-wine|stop-wine|run-wine DIR [N|NAME RATE|EXE ARG...]}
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

# ended PID: whether the process has ended. A zombie has: the servers
# outlive this script, and in some containers the process that inherits
# them never reaps them.
ended() {
  local state
  kill -0 "$1" 2>/dev/null || return 0
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
  [[ -z $state || $state == Z ]]
}

# stop_pid FILE: ends the process named in FILE and waits for it to go.
stop_pid() {
  local file=$1 pid
  [[ -f $file ]] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    ended "$pid" && return 0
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

# wine_env: the private Wine environment of DIR. Wine's home folder (where it
# would write menu entries and caches) and its prefix are DIR's own; Mono,
# Gecko and the menu builder are never started, and neither is Wine's
# debugger: started on a crash, it ends the crashed program with status 0 now
# and then (2 crashes in 60 here), so a crashing test could pass; without it
# the status is the exception's code (5 for an access violation), and Wine
# still prints the fault and its address. Wine's sound reaches a test
# sound server (PULSE_SERVER set by its fixture) through that server's
# runtime folder; with none, the runtime folder is private too, so that
# Wine never reaches the desktop's own sound server.
wine_env() {
  export WINEPREFIX=$dir/prefix
  export HOME=$dir/home
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d"
  if [[ -z ${PULSE_SERVER:-} ]]; then
    export XDG_RUNTIME_DIR=$dir/run
  fi
  mkdir -p "$HOME" "$dir/run"
  chmod 700 "$dir/run"
}

# wine_prefix: makes DIR's Wine prefix if it is not there yet (about 10 s);
# .ready in the prefix marks a complete one. One maker at a time.
wine_prefix() {
  [[ -f $WINEPREFIX/.ready ]] && return 0
  local lock
  exec {lock}>"$dir/prefix.lock"
  flock "$lock"
  if [[ ! -f $WINEPREFIX/.ready ]]; then
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    if ! wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null; then
      echo "wineboot could not make the Wine prefix $WINEPREFIX:" >&2; cat "$dir/wineboot.log" >&2; exit 1
    fi
    # Wine's system processes would linger for seconds: end them now. The
    # server writes the registry to the prefix as it ends.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    touch "$WINEPREFIX/.ready"
  fi
  exec {lock}>&-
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
start-jack)
  name=${3:?missing the server name}
  rate=${4:?missing the rate}
  stop_pid "$dir/jackd-$name.pid"
  # Each test server has a name of its own, so that it never meets another
  # build tree's or a user's; no client of these tests ever starts one.
  export JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1
  # A server of this name that was killed leaves its socket and semaphores
  # behind, and jackd would take them for a running server (the shared
  # memory of a dead server is taken back by the next jackd itself).
  if ! jack_lsp >/dev/null 2>&1; then
    rm -f /dev/shm/jack_"$name"_* /dev/shm/jack_sem.*_"$name"_*
  fi
  # No realtime rights are needed, and no sound card is reserved over D-Bus.
  start_daemon "jackd-$name" env JACK_NO_AUDIO_RESERVATION=1 \
    jackd --no-realtime -n "$name" -d dummy -r "$rate" -p 1024 -C 2 -P 2
  if ! wait_until 15 jack_lsp; then
    echo "jackd did not start as $name:" >&2; cat "$dir/jackd-$name.log" >&2; exit 1
  fi
  echo "JACK server $name is ready at $rate Hz"
  ;;
stop-jack)
  name=${3:?missing the server name}
  stop_pid "$dir/jackd-$name.pid"
  ;;
start-wine)
  dpi=${3:-}
  wine_env
  wine_prefix
  # A server left by an interrupted run goes first (wineserver -k reaches only
  # the server of this prefix).
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  # The desktop's DPI, when asked for, read by Wine as its server starts:
  # set (when it differs) with a server of its own, which then ends.
  if [[ -n $dpi ]] && ! wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels </dev/null 2>/dev/null |
      grep -qi "LogPixels.*0x$(printf '%x' "$dpi")\b"; then
    if ! wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        >"$dir/logpixels.log" 2>&1 </dev/null; then
      echo "could not set Wine's LogPixels to $dpi:" >&2; cat "$dir/logpixels.log" >&2; exit 1
    fi
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  # A persistent server: without it each program would start one of its own
  # and wait for Wine's system processes (about 0.9 s instead of 0.05 s).
  # Its output goes to a file, never to the caller's pipe: CTest would wait
  # for the server to close it.
  if ! wineserver -p >"$dir/wineserver.log" 2>&1 </dev/null; then
    echo "wineserver did not start:" >&2; cat "$dir/wineserver.log" >&2; exit 1
  fi
  # Wine's system processes (services, device drivers) start now, not in the
  # first test; this also updates the prefix after an upgrade of Wine.
  if ! wineboot >"$dir/wineboot-start.log" 2>&1 </dev/null; then
    echo "Wine did not start in $WINEPREFIX:" >&2; cat "$dir/wineboot-start.log" >&2; exit 1
  fi
  echo "Wine is ready: WINEPREFIX=$WINEPREFIX, a persistent wineserver${dpi:+, $dpi dpi}"
  ;;
stop-wine)
  wine_env
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  ;;
run-wine)
  shift 2
  [[ $# -gt 0 ]] || { echo "run-wine: missing the program to run" >&2; exit 2; }
  wine_env
  wine_prefix
  exec wine "$@"
  ;;
*)
  echo "unknown command: $cmd" >&2
  exit 2
  ;;
esac
