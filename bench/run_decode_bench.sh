#!/bin/sh
# Builds decode_bench if it is out of date and runs it with five repetitions, printing only the
# mean, median, spread and variation of each benchmark. Usage: run_decode_bench.sh [build-dir]
# [extra Google Benchmark flags...]; an unconfigured build folder is configured for Release.
set -eu

build_dir=${1:-/work/main/build}
[ $# -gt 0 ] && shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
fi
# Timings from an unoptimised build say nothing about the decoder, so say so up front rather than
# leave a reader to compare them with published figures.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
case "$build_type" in
    Release | RelWithDebInfo) ;;
    *) echo "warning: $build_dir is a '${build_type:-no type}' build; use Release for timings" >&2 ;;
esac

cmake --build "$build_dir" --target decode_bench
exec "$build_dir/bench/decode_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true "$@"
