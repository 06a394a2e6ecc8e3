#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a while on a working
# copy of the committed seeds, then prints per target the inputs run and the coverage reached.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 180)
#
# Exit status: 0 when no target failed; 1 when one crashed, leaked, timed out or broke a check
# (the input is left as build-fuzz/artifacts/<target>-crash-..., to be copied into
# fuzz/regressions/ once understood); 2 for bad arguments or a missing toolchain.
# The corpus under build-fuzz/corpus/<target>/ is kept between runs, so each run starts from
# whatever the earlier ones found.
set -euo pipefail

seconds=${1:-180}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS_PER_TARGET]  (a whole number of seconds, default 180)" >&2
    exit 2
fi

root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"

cxx=
for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null; then
        cxx=$candidate
        break
    fi
done
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
# Linking a trivial target is the only sure test that the libFuzzer runtime is installed.
if [[ -z $cxx ]] ||
    ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) {return 0;}' |
    "$cxx" -x c++ -fsanitize=fuzzer,address,undefined - -o "$probe/probe" 2>"$probe/log"; then
    echo "fuzz: clang++ with libFuzzer is needed: install the Debian packages clang and" >&2
    echo "      libclang-rt-14-dev (apt-get install clang libclang-rt-14-dev)" >&2
    [[ -s $probe/log ]] && sed 's/^/      /' "$probe/log" >&2
    exit 2
fi

build=$root/build-fuzz
# No build type: NDEBUG stays undefined so the decoder's assertions are fuzzed too; -O1 keeps the
# sanitizers' reports exact while running several times faster than -O0.
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g -fno-omit-frame-pointer" \
    -DQMZ_FUZZ=ON -DQMZ_BUILD_PLUGINS=ON -DQMZ_BUILD_TESTS=OFF -DQMZ_BUILD_BENCH=OFF \
    -DQMZ_WERROR=ON >/dev/null
targets=(video_fuzz player_fuzz clock_fuzz gif_palette_fuzz batch_names_fuzz thumbnail_fuzz
         output_gate_fuzz qmzdec_fuzz)
# The VLC module's target is built where its headers are (where the module itself is built).
if pkg-config --exists vlc-plugin; then targets+=(vlc_module_fuzz); fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1:halt_on_error=1:detect_leaks=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0

failed=()
summary=()
mkdir -p "$build/artifacts" "$build/logs"
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    # Each target's own seeds: the player reads an operation script before the file.
    cp "$root/fuzz/seeds/${target%_fuzz}/"* "$corpus/"
    log=$build/logs/$target.log
    echo "fuzz: running $target for ${seconds}s (log: $log)"
    status=0
    "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -print_final_stats=1 \
        -rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/artifacts/$target-" \
        >"$log" 2>&1 || status=$?

    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    # The last status line ("#N ... cov: C ft: F corp: ...") holds the final coverage.
    last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$last")
    line="$target: executions ${execs:-?}, cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?}"
    if ((status != 0)); then
        line+=" -- FAILED (exit $status)"
        failed+=("$target")
        tail -n 60 "$log" >&2
    fi
    summary+=("$line")
done

echo
echo "fuzz: results after ${seconds}s per target"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]})); then
    echo "fuzz: ${failed[*]} failed; crash inputs:" >&2
    ls -1 "$build/artifacts/" >&2
    exit 1
fi
