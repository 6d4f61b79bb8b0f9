#!/usr/bin/env bash
# The running meter under valgrind's memcheck: SECONDS (60 by default) with a
# tone playing, after a drag, then a close (SIGTERM, or the window manager's
# close with --wmctrl). Passes when:
#  - the close ends the program with status 0 and stores the dragged place;
#  - memcheck finds no invalid read or write, no use of uninitialised
#    values, no invalid or mismatched free, anywhere;
#  - no block is definitely or indirectly lost that the meter's own code
#    allocated: the first frame of its allocation stack past the allocator
#    and the C++ library is not in the meter's sources. Blocks that a
#    library allocated for its own use (fontconfig's font cache, ALSA's
#    configuration tree) are listed by library and not counted; no
#    suppression file is needed for that.
# Prints memcheck's summary figures, the errors by kind, and the lost bytes
# by the code that allocated them; keeps the full log with --keep LOGFILE.
#
#   bench/trials/memcheck.sh [--wmctrl] [--keep LOGFILE] [BUILD_DIR] [SECONDS]
#
# Runs on a private X server (Xvfb with openbox) and a private sound server,
# with a settings folder in a temporary directory; removes them all at the
# end. Best with the default build type (RelWithDebInfo): the log then names
# source lines.
set -euo pipefail
close=SIGTERM
keep=""
while [[ ${1:-} == --* ]]; do
  case $1 in
    --wmctrl) close=wmctrl; shift ;;
    --keep) keep=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build=$(realpath "${1:-build}")
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$source_dir/tests/env/session.sh"
meter=$build/quorvel
[[ -x $meter ]] || { echo "build first: $meter is missing" >&2; exit 1; }
for tool in valgrind xdotool wmctrl xwininfo sox paplay; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quorvel-memcheck.XXXXXX)
meter_pid=""
player_pid=""
cleanup() {
  [[ -n $player_pid ]] && kill "$player_pid" 2>/dev/null
  [[ -n $meter_pid ]] && kill -9 "$meter_pid" 2>/dev/null
  session_stop "$work"
  [[ -n $keep && -f $work/memcheck.log ]] && cp "$work/memcheck.log" "$keep"
  rm -rf "$work"
}
trap cleanup EXIT

session_start "$work" 70
export XDG_CONFIG_HOME=$work/config
settings=$XDG_CONFIG_HOME/Orvane/Quorvel.reg

session_tone "$work/tone.wav"
session_play_loop "$work/tone.wav"
player_pid=$session_player

log=$work/memcheck.log
# --fullpath-after: our frames read "meter/meter_window.cpp:123", library frames
# keep their bare file names.
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=definite,indirect --track-origins=yes --num-callers=40 \
  --fullpath-after="$source_dir/" --log-file="$log" "$meter" >"$work/meter.log" 2>&1 &
meter_pid=$!

win=""
for _ in $(seq 1200); do
  win=$(xdotool search --onlyvisible --name '^PPM$' 2>/dev/null | head -1 || true)
  [[ -n $win ]] && break
  kill -0 "$meter_pid" 2>/dev/null || break
  sleep 0.05
done
[[ -n $win ]] || { echo "the meter window did not show:" >&2; cat "$work/meter.log" "$log" >&2; exit 1; }
place_of() { session_window_place "$1"; }
# The first activation places the window at 200,200 (no stored place).
for _ in $(seq 600); do [[ $(place_of "$win") == "200 200" ]] && break; sleep 0.05; done
sleep 2
read -r x y < <(place_of "$win")
xdotool mousemove $((x + 62)) $((y + 62)) mousedown 1 sleep 0.3 mousemove $((x + 112)) $((y + 92)) \
  sleep 0.3 mousemove $((x + 162)) $((y + 122)) sleep 0.3 mouseup 1
target_x=$((x + 100)) target_y=$((y + 60))
for _ in $(seq 200); do [[ $(place_of "$win") == "$target_x $target_y" ]] && break; sleep 0.05; done
read -r x y < <(place_of "$win")

echo "== the meter under memcheck for $seconds s with a tone playing, then $close"
sleep "$seconds"
t0=$(date +%s%N)
case $close in
  wmctrl) wmctrl -i -c "$win" ;;
  SIGTERM) kill -TERM "$meter_pid" ;;
esac
status=0
wait "$meter_pid" || status=$?
t1=$(date +%s%N)
meter_pid=""

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
hex() { printf '%08x' $(($1 & 0xffffffff)); }
echo "exit status $status, close took $(((t1 - t0) / 1000000)) ms"
((status == 0)) || fail "exit status $status"
grep -qx "\"left\"=dword:$(hex "$x")" "$settings" && grep -qx "\"top\"=dword:$(hex "$y")" "$settings" ||
  fail "the place $x,$y was not stored: $(grep -E '^"(left|top)"' "$settings" 2>/dev/null | tr '\n' ' ')"

echo "== memcheck's figures"
sed -n 's/^==[0-9]*== //p' "$log" | grep -E 'in use at exit|total heap usage|definitely lost:|indirectly lost:|possibly lost:|still reachable:|suppressed:|ERROR SUMMARY' || true

echo "== memory errors: count, kind, whether a frame of the meter's code is in the stack"
# One record per error: its first line, then the stack up to a blank line.
sed -n 's/^==[0-9]*== //p' "$log" | awk '
  !inrec && /^[A-Z]/ && $0 !~ /in loss record|^(HEAP|LEAK|ERROR) SUMMARY|^(Memcheck|Copyright|Using|Command|For |Parent|Searching|To see|Rerun|All heap|Reachable|For lists)/ {
    kind = $0; inrec = 1; mine = 0; next }
  inrec && /\((face|meter|metering|platform|resources|tools)\/[^ ]*:[0-9]+\)/ { mine = 1 }
  inrec && /^$/ {
    sub(/ of size [0-9]+/, "", kind); sub(/ at 0x[0-9A-F]+.*/, "", kind)
    sub(/\(vector\[[0-9]+\]\)/, "(vector[...])", kind)
    print kind "\t" (mine ? "ours" : "libraries"); inrec = 0 }' | sort | uniq -c | tee "$work/errors" || true
[[ -s $work/errors ]] || echo "none"
bad=$(grep -E 'Invalid (read|write|free)|Mismatched free|ours$' "$work/errors" || true)
[[ -z $bad ]] || fail "invalid accesses anywhere or errors in the meter's code (--keep LOGFILE for their stacks)"

echo "== lost blocks by the code that allocated them (possibly lost: listed, not counted)"
# A lost block belongs to the code that asked for it: the first frame of its
# allocation stack past the allocator itself and the C++ standard library.
# A block that a library allocated for its own use, even when the meter's
# call led there, is that library's (fontconfig's cache of matched fonts,
# kept for FLTK's font descriptors, is the usual one).
sed -n 's/^==[0-9]*== //p' "$log" | awk '
  /are (definitely|indirectly|possibly) lost in loss record/ {
    inrec = 1; owner = ""; kind = ($0 ~ /definitely/) ? "definitely" : ($0 ~ /indirectly/) ? "indirectly" : "possibly"
    line = $0; sub(/^[0-9,]+ /, "", line)
    text = $0; sub(/ bytes.*/, "", text); gsub(/,/, "", text); bytes = text + 0
    if ($0 ~ /direct, /) { text = $0; sub(/^[0-9,]+ \(/, "", text); sub(/ direct.*/, "", text); gsub(/,/, "", text); bytes = text + 0 }
    record = $0; next }
  inrec && /^$/ {
    if (owner == "") owner = "unknown"
    total[kind "\t" owner] += bytes
    if (owner == "ours" && kind != "possibly") print "  " record > "/dev/stderr"
    inrec = 0; next }
  inrec { record = record "\n      " $0 }
  inrec && owner == "" && /^   (at|by) 0x/ {
    if ($0 ~ /vgpreload|: (__)?strn?dup |libstdc\+\+|\/usr\/include\/c\+\+\//) next
    if ($0 ~ /\((face|meter|metering|platform|resources|tools)\/[^ ]*:[0-9]+\)/) { owner = "ours"; next }
    owner = $0
    if (owner ~ /\(in [^)]*\)/) { sub(/.*\(in /, "", owner); sub(/\).*/, "", owner); sub(/.*\//, "", owner); sub(/\.so.*/, "", owner) }
    else if (owner ~ /\/usr\/include\/FL\//) owner = "libfltk (inline)"
    else { sub(/.*\(/, "", owner); sub(/\).*/, "", owner) }
  }
  END { for (k in total) { split(k, f, "\t"); printf "%-10s %-28s %8d bytes\n", f[1], f[2], total[k] } }
' 2>"$work/ours" | sort
if [[ -s $work/ours ]]; then
  echo "-- allocated by the meter's code:"
  cat "$work/ours"
  fail "blocks lost that the meter's code allocated"
else
  echo "(none allocated by the meter's code)"
fi
echo "== $failures failures"
((failures == 0))
