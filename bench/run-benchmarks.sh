#!/usr/bin/env bash
# Runs every Google Benchmark program of the build (the ones that draw need
# an X server: they get a private Xvfb), then the analyser's throughput.
#   bench/run-benchmarks.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
for program in "$build"/bench/*/*_bench; do
  [[ -x $program ]] || continue
  echo "== $(basename "$program")"
  if [[ -z ${DISPLAY:-} ]]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$program"
  else
    "$program"
  fi
done
echo "== analyser throughput"
"$here/analyser-throughput.sh" "$build"
