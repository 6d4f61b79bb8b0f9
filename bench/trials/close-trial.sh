#!/usr/bin/env bash
# Closing the running meter, over and over: N closes (100 by default), mixed
# in a shuffled order between the window manager's close (wmctrl -c),
# SIGTERM and SIGINT, with a tone playing. Before each close the meter is
# dragged to a new place on the screen. Every close must:
#  - end the program with status 0;
#  - store that place as "left" and "top";
#  - leave a well formed settings file (REGEDIT4 first, the key's line,
#    every value line readable), every other value as it was, and no other
#    file beside it.
# Each start must also open the window where the previous close stored it.
# Prints the failures, then the time from the close request to the
# program's exit: its distribution over all closes and for each way of
# closing, and the slowest close.
#
#   bench/trials/close-trial.sh [BUILD_DIR] [COUNT]
#
# Runs on a private X server (Xvfb with openbox) and a private sound server,
# with a settings folder in a temporary directory; removes them all at the
# end. Takes about 2 s a close. Exit status 0 when every close passed.
set -euo pipefail
build=$(realpath "${1:-build}")
count=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/env/session.sh"
meter=$build/quorvel
[[ -x $meter ]] || { echo "build first: $meter is missing" >&2; exit 1; }
for tool in xdotool wmctrl xwininfo sox paplay; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quorvel-close-trial.XXXXXX)
meter_pid=""
player_pid=""
cleanup() {
  [[ -n $player_pid ]] && kill "$player_pid" 2>/dev/null
  [[ -n $meter_pid ]] && kill -9 "$meter_pid" 2>/dev/null
  session_stop "$work"
  rm -rf "$work"
}
trap cleanup EXIT

session_start "$work" 70
export XDG_CONFIG_HOME=$work/config
settings=$XDG_CONFIG_HOME/Orvane/Quorvel.reg

session_tone "$work/tone.wav"
session_play_loop "$work/tone.wav"
player_pid=$session_player

now_ms() { date +%s%3N; }

# wait_for SECONDS COMMAND...: polls COMMAND every 20 ms.
wait_for() {
  local limit=$(($(now_ms) + $1 * 1000)); shift
  until "$@"; do
    (($(now_ms) < limit)) || return 1
    sleep 0.02
  done
}

place_of() { session_window_place "$1"; }
window_at() { [[ $(place_of "$1") == "$2 $3" ]]; }
find_meter() { win=$(xdotool search --onlyvisible --name '^PPM$' 2>/dev/null | head -1); [[ -n $win ]]; }

# A stored signed number, as the file holds it (dword:hex).
stored() {
  local hex
  hex=$(sed -n "s/^\"$1\"=dword:\([0-9a-f]\{8\}\)\$/\1/p" "$settings")
  [[ -n $hex ]] || { echo "none"; return; }
  local v=$((16#$hex))
  ((v >= 2147483648)) && v=$((v - 4294967296))
  echo "$v"
}

# Why the settings file is not well formed, or nothing.
malformed() {
  [[ -f $settings ]] || { echo "no settings file"; return; }
  [[ $(head -1 "$settings") == REGEDIT4 ]] || echo "first line: $(head -1 "$settings")"
  local keys
  keys=$(grep -cxF '[HKEY_CURRENT_USER\Software\Orvane\Quorvel]' "$settings" || true)
  [[ $keys == 1 ]] || echo "key lines: $keys"
  tail -n +2 "$settings" | grep -nvxE -e '' -e '\[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel\]' \
    -e '"[^"]+"=(dword:[0-9a-f]{8}|"([^"\\]|\\.)*")' | sed 's/^/unreadable line after the first: /' || true
  local others
  others=$(ls -A "$(dirname "$settings")" | grep -vx 'Quorvel.reg' || true)
  [[ -z $others ]] || echo "beside it: $others"
  others_of "$settings" | cmp -s - "$work/kept" || echo "other values changed: $(others_of "$settings" | tr '\n' ' ')"
}

# A file as an earlier dialog OK leaves it: every value but the position
# must come through every close unchanged.
mkdir -p "$(dirname "$settings")"
printf '%s\n' REGEDIT4 '' '[HKEY_CURRENT_USER\Software\Orvane\Quorvel]' '"cal"=" -12.5"' \
  '"amber"=dword:00000001' '"ontop"=dword:00000000' '"Msix"=dword:00000001' \
  '"ShowMS"=dword:00000001' '"left"=dword:000000c8' '"top"=dword:000000c8' >"$settings"
others_of() { grep -vE '^"(left|top)"=' "$1"; }
others_of "$settings" >"$work/kept"

RANDOM=7  # the same order and places on every run
methods=(wmctrl SIGTERM SIGINT)
order=()
while ((${#order[@]} < count)); do
  # Each round of three takes every way once, in a shuffled order.
  perm=(0 1 2)
  for k in 2 1; do
    j=$((RANDOM % (k + 1)))
    t=${perm[k]}; perm[k]=${perm[j]}; perm[j]=$t
  done
  order+=("${perm[@]}")
done

failures=0
results=$work/results  # number method milliseconds
: >"$results"
fail() {
  echo "close $i ($how): $*"
  failures=$((failures + 1))
}
expect_x=200 expect_y=200  # a first start opens there
for ((i = 1; i <= count; i++)); do
  how=${methods[${order[i - 1]}]}
  "$meter" >>"$work/meter.log" 2>&1 &
  meter_pid=$!
  if ! wait_for 15 find_meter || ! wait_for 5 window_at "$win" "$expect_x" "$expect_y"; then
    fail "the window did not open at $expect_x,$expect_y (at: $(place_of "${win:-0}"))"
    kill -9 "$meter_pid"; wait "$meter_pid" 2>/dev/null || true; meter_pid=""
    break
  fi
  # A drag from a point on the face to the next place.
  tx=$((20 + RANDOM % 700)) ty=$((20 + RANDOM % 700))
  read -r x y < <(place_of "$win")
  gx=$((x + 62)) gy=$((y + 62))
  xdotool mousemove "$gx" "$gy" mousedown 1 sleep 0.2 \
    mousemove $((gx + (tx - x) / 2)) $((gy + (ty - y) / 2)) \
    mousemove $((gx + tx - x)) $((gy + ty - y)) mouseup 1
  if ! wait_for 3 window_at "$win" "$tx" "$ty"; then
    fail "the drag did not reach $tx,$ty (at: $(place_of "$win"))"
    read -r tx ty < <(place_of "$win")
  fi

  t0=$(date +%s%N)
  case $how in
    wmctrl) wmctrl -i -c "$win" ;;
    SIGTERM) kill -TERM "$meter_pid" ;;
    SIGINT) kill -INT "$meter_pid" ;;
  esac
  status=0
  wait "$meter_pid" || status=$?
  t1=$(date +%s%N)
  meter_pid=""
  echo "$i $how $(((t1 - t0) / 1000)) $status" >>"$results"

  ((status == 0)) || fail "status $status"
  problem=$(malformed)
  [[ -z $problem ]] || fail "settings file: $problem"
  left=$(stored left) top=$(stored top)
  [[ $left == "$tx" && $top == "$ty" ]] || fail "stored $left,$top, expected $tx,$ty"
  expect_x=$left expect_y=$top
done

closes=$(wc -l <"$results")
echo "== $closes closes ($(awk '{ n[$2]++ } END { for (m in n) printf "%s %d  ", m, n[m] }' "$results")), $failures failures"
summary() {
  sort -n | awk '{ v[NR] = $1 / 1000 } END {
    if (NR == 0) exit
    printf "%-8s n=%3d  min %7.1f  median %7.1f  p90 %7.1f  max %7.1f ms\n", label, NR, v[1],
      v[int((NR + 1) / 2)], v[int(NR * 0.9 + 0.999)], v[NR]
  }' label="$1"
}
echo "== time from the close request to the program's exit"
awk '{ print $3 }' "$results" | summary all
for m in "${methods[@]}"; do awk -v m="$m" '$2 == m { print $3 }' "$results" | summary "$m"; done
sort -k3 -n "$results" | tail -1 | awk '{ printf "slowest: close %d (%s), %.1f ms\n", $1, $2, $3 / 1000 }'
echo "== distribution (ms): count"
awk '{ b = int($3 / 2500); n[b]++; if (b > top) top = b }
     END { for (k = 0; k <= top; k++) if (n[k]) printf "%5.1f-%5.1f: %d\n", k * 2.5, (k + 1) * 2.5, n[k] }' "$results"
((failures == 0 && closes == count))
