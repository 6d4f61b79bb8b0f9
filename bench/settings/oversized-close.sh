#!/usr/bin/env bash
# The running meter started on an oversized settings file, then closed:
# what the start and the close cost it. The file is a registry export of
# SIZE megabytes (50 by default): the meter's own key with its values, then
# another program's key with as many value lines as fill the size, as a big
# export of a whole registry branch would be. For each of ROUNDS rounds (3 by
# default) the file is written anew, the meter is started, its window waited
# for, and it is closed with SIGTERM. Prints per round and as medians:
#  - the peak resident memory once the window is up (VmHWM), and over the
#    whole run, the close included (the maximum resident set size that
#    wait4 reports);
#  - the time from SIGTERM to the program's exit (the close stores the
#    window's position);
#  - what the settings folder holds afterwards.
#
#   bench/settings/oversized-close.sh [BUILD_DIR] [SIZE_MB] [ROUNDS]
#
# Runs on a private X server (Xvfb with openbox) and a private sound server,
# with the settings folder in a temporary directory under /var/tmp (not a
# RAM file system), all removed at the end.
set -euo pipefail
build=$(realpath "${1:-build}")
size_mb=${2:-50}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/env/session.sh"
meter=$build/quorvel
[[ -x $meter ]] || { echo "build first: $meter is missing" >&2; exit 1; }
for tool in xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quorvel-oversized.XXXXXX)
config=$(mktemp -d /var/tmp/quorvel-oversized-config.XXXXXX)
runner_pid=""
cleanup() {
  [[ -n $runner_pid ]] && kill "$runner_pid" 2>/dev/null
  session_stop "$work"
  rm -rf "$work" "$config"
}
trap cleanup EXIT

session_start "$work" 70
export XDG_CONFIG_HOME=$config
folder=$XDG_CONFIG_HOME/Orvane
settings=$folder/Quorvel.reg

# One filled file, copied in at each round.
{
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\Quorvel]\n'
  printf '"cal"="-12"\n"amber"=dword:00000001\n"ontop"=dword:00000000\n"Msix"=dword:00000001\n'
  printf '"ShowMS"=dword:00000001\n"left"=dword:000000c8\n"top"=dword:000000c8\n\n'
  printf '[HKEY_CURRENT_USER\\Software\\Orvane\\Other]\n'
  awk -v bytes=$((size_mb * 1024 * 1024)) 'BEGIN {
    for (n = 0; written < bytes; ++n) {
      line = sprintf("\"value%07d\"=\"some text that another program keeps here\"", n)
      print line
      written += length(line) + 1
    }
  }'
} >"$work/filled.reg"

now_ns() { date +%s%N; }
# run_measured OUT PROGRAM...: runs PROGRAM as a child and writes its peak
# resident memory in kB to OUT when it ends; exits with its status.
run_measured() {
  exec python3 -c '
import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as out:
    out.write("%d\n" % usage.ru_maxrss)
sys.exit(os.waitstatus_to_exitcode(status) & 0xff)
' "$@"
}
find_meter() { xdotool search --onlyvisible --name '^PPM$' >/dev/null 2>&1; }

results=$work/results  # hwm_after_start_kB peak_kB close_ms
: >"$results"
for ((round = 1; round <= rounds; ++round)); do
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$work/filled.reg" "$settings"
  run_measured "$work/peak.out" "$meter" >"$work/meter.log" 2>&1 &
  runner_pid=$!
  meter_pid=""
  for _ in $(seq 600); do
    meter_pid=$(pgrep -P "$runner_pid" || true)
    [[ -n $meter_pid ]] && find_meter && break
    sleep 0.05
  done
  find_meter || { echo "round $round: no meter window" >&2; cat "$work/meter.log" >&2; exit 1; }
  sleep 0.5
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$meter_pid/status")
  t0=$(now_ns)
  kill -TERM "$meter_pid"
  status=0
  wait "$runner_pid" || status=$?
  t1=$(now_ns)
  runner_pid=""
  peak=$(cat "$work/peak.out")
  close_ms=$(((t1 - t0) / 1000000))
  echo "round $round: exit status $status, peak RSS after start ${hwm} kB, over the run ${peak} kB, close ${close_ms} ms"
  echo "  the folder afterwards: $(cd "$folder" && for f in *; do printf '%s (%s B) ' "$f" "$(stat -c %s "$f")"; done)"
  echo "$hwm $peak $close_ms" >>"$results"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "== a ${size_mb} MB settings file, ${rounds} rounds, medians"
echo "peak RSS after start : $(awk '{ print $1 }' "$results" | median) kB"
echo "peak RSS over the run: $(awk '{ print $2 }' "$results" | median) kB"
echo "close (SIGTERM to exit): $(awk '{ print $3 }' "$results" | median) ms"
