#!/usr/bin/env bash
# Builds the player's and qmzconv's benchmarks optimised and runs them one after another, each printed under the
# command that produced it, then a line per benchmark saying whether its goals were met.
#
#   run_all.sh [build-dir]      (build-bench beside the sources unless given)
#
# An unconfigured build folder is configured for Release. The benchmarks run one at a time: on a
# small machine two at once would each slow the other and every figure would be off. Takes about
# ten minutes.
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$source_dir/build-bench}")
bench_dir=$source_dir/bench

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 2
fi
# Timings from an unoptimised build say nothing about the program, so say so up front.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
case "$build_type" in
    Release | RelWithDebInfo) ;;
    *) echo "warning: $build_dir is a '${build_type:-no type}' build; use Release for timings" >&2 ;;
esac
cmake --build "$build_dir" -j"$(nproc)" --target tick_bench timing_bench memory_bench soak_bench \
    qmz_to_raw floor_player qmzplayer qmzmake qmzconv conv_quality_bench >/dev/null || exit 2

b=$build_dir/bench
steps=(
    "$b/tick_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true"
    "$b/timing_bench"
    "$b/memory_bench"
    "$b/soak_bench"
    "bash $bench_dir/startup_bench.sh $build_dir/ui/qmzplayer 7"
    "bash $bench_dir/cpu_side_by_side.sh $build_dir 10 3"
    "bash $bench_dir/rss_breakdown.sh $build_dir"
    "$b/conv_quality_bench"
    "bash $bench_dir/conv_speed.sh $build_dir/tools/qmzconv $build_dir/tools/qmzmake"
    "bash $bench_dir/conv_memory.sh $build_dir/tools/qmzconv $build_dir/tools/qmzmake"
)
verdicts=()
for step in "${steps[@]}"; do
    echo
    echo "\$ $step"
    # The commands are split on spaces on purpose: none of their words holds one.
    # shellcheck disable=SC2086
    $step 2>&1 | grep -v -e '^QStandardPaths: XDG_RUNTIME_DIR' -e 'does not support propagateSizeHints'
    status=${PIPESTATUS[0]}
    case $status in
        0) verdicts+=("ok          $step") ;;
        1) verdicts+=("goal MISSED $step") ;;
        *) verdicts+=("FAILED ($status) $step") ;;
    esac
done
echo
echo "summary (ok: ran, and met its goals where it has any):"
printf '  %s\n' "${verdicts[@]}"
