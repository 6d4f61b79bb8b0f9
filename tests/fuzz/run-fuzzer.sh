#!/bin/sh
# Runs one fuzz target for longer than CTest does, on its growing corpus.
#   tests/fuzz/run-fuzzer.sh NAME [SECONDS] [BUILD_DIR] [-- extra libFuzzer options]
# e.g. tests/fuzz/run-fuzzer.sh reg_file 600
# Build first (cmake --build build). A crash, hang or sanitizer report stops
# the run and leaves the input as BUILD_DIR/tests/fuzz/artifacts/NAME-crash-*;
# replay it with: BUILD_DIR/tests/fuzz/build/fuzz_NAME that-file
set -eu
name=${1:?usage: run-fuzzer.sh NAME [SECONDS] [BUILD_DIR] [-- libFuzzer options]}
seconds=${2:-600}
build=${3:-build}
shift $(( $# < 3 ? $# : 3 ))
[ "${1:-}" = "--" ] && shift

here=$(cd "$(dirname "$0")" && pwd)
fuzz=$build/tests/fuzz
bin=$fuzz/build/fuzz_$name
[ -x "$bin" ] || { echo "no $bin: build the project first (clang++ needed)" >&2; exit 2; }
mkdir -p "$fuzz/corpus/$name" "$fuzz/artifacts"
set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$fuzz/artifacts/$name-" "$@"
[ -f "$here/$name.dict" ] && set -- -dict="$here/$name.dict" "$@"
seeds=
[ -d "$here/corpus/$name" ] && seeds=$here/corpus/$name
exec "$bin" "$@" "$fuzz/corpus/$name" $seeds
