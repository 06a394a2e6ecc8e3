#!/usr/bin/env bash
# For developers; .ci/run does NOT run it. Checks that the Qt-free targets build for Windows
# and, where wine can run them, behave there:
#   1. installs what is missing: MinGW-w64 (g++-mingw-w64-x86-64-posix) and, unless --build-only,
#      wine64;
#   2. cross-compiles qmz_video, qmz_gen, qmzmake and the file reader's smoke program into
#      build-win/ (or $BUILD_DIR) with cmake/mingw-w64.cmake and QMZ_WITH_QT=OFF, with
#      -Wall -Wextra -Wpedantic -Werror;
#   3. under wine: qmzmake.exe writes a file, then overwrites it with a different one, then fails
#      cleanly for a missing folder; file_reader_smoke.exe reads the file back through FileReader
#      and checks that a folder, a missing file, NUL and a named pipe are refused.
# Wine is not Windows: a pass here is a good sign, not proof. The player and its window (Qt) are
# not built here at all.
#
# Usage: bash scripts/windows_check.sh [--build-only]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-win}
run_wine=1
case "${1:-}" in
    --build-only) run_wine=0 ;;
    "") ;;
    *)
        echo "usage: $0 [--build-only]" >&2
        exit 2
        ;;
esac

packages=(cmake make g++-mingw-w64-x86-64-posix)
((run_wine)) && packages+=(wine64)
bash "$root/scripts/deps.sh" "${packages[@]}"

echo "== cross-build for Windows (MinGW-w64) in $build"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQMZ_WITH_QT=OFF -DQMZ_BUILD_CONV=OFF -DQMZ_BUILD_BENCH=OFF \
    -DQMZ_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target qmz_video qmz_gen qmzmake file_reader_smoke
qmzmake=$build/tools/qmzmake.exe
smoke=$build/tests/file_reader_smoke.exe
file "$qmzmake" "$smoke" | sed 's/^/  /'

if ((!run_wine)); then
    echo "windows_check: built; wine runs skipped (--build-only)"
    exit 0
fi

wine=$(command -v wine64 || command -v wine || true)
if [[ -z $wine && -x /usr/lib/wine/wine64 ]]; then wine=/usr/lib/wine/wine64; fi
if [[ -z $wine ]]; then
    echo "windows_check: no wine found; built only" >&2
    exit 1
fi

# A prefix of our own, so the developer's ~/.wine is left alone; no Mono or Gecko, which console
# programs never need and whose installers would otherwise be offered on the first run.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || true)
if [[ -z $wineserver && -x /usr/lib/wine/wineserver64 ]]; then wineserver=/usr/lib/wine/wineserver64; fi
work=$build/run
rm -rf -- "$work"
mkdir -p -- "$work"
# Only this prefix's server is stopped: it would otherwise linger for a few seconds after the run.
trap '[[ -n $wineserver ]] && "$wineserver" -k 2>/dev/null || true' EXIT

passed=0
failed=0
pass() {
    echo "  ok: $*"
    passed=$((passed + 1))
}
fail() {
    echo "  FAIL: $*"
    failed=$((failed + 1))
}
# Runs a Windows program in $work, with its output kept for the checks.
run() {
    set +e
    (cd "$work" && "$wine" "$@" >"$build/stdout" 2>"$build/stderr")
    status=$?
    set -e
}
size_of() { stat -c %s "$work/$1" 2>/dev/null || echo missing; }

echo "== under wine ($("$wine" --version 2>/dev/null || echo unknown version))"
run "$qmzmake" --height 40 --frames 5 --tail 300 --pattern random clip.qmz
expected=$((512 + 5 * (512 + 256 * 40) + 300))
if [[ $status -eq 0 && $(size_of clip.qmz) == "$expected" ]]; then
    pass "qmzmake.exe wrote clip.qmz ($expected bytes)"
else
    fail "qmzmake.exe exited $status and wrote $(size_of clip.qmz) bytes, expected $expected: $(cat "$build/stderr")"
fi

# Onto the existing file, which std::rename would have refused on Windows.
run "$qmzmake" --height 100 --frames 9 --extra-blocks 2 --pattern testcard clip.qmz
expected=$((512 + 2 * 512 + 9 * (512 + 256 * 100)))
if [[ $status -eq 0 && $(size_of clip.qmz) == "$expected" ]]; then
    pass "qmzmake.exe overwrote clip.qmz ($expected bytes)"
else
    fail "overwrite exited $status and left $(size_of clip.qmz) bytes, expected $expected: $(cat "$build/stderr")"
fi
leftovers=$(ls -A "$work")
if [[ $leftovers == clip.qmz ]]; then
    pass "no temporary left behind"
else
    fail "the folder holds more than clip.qmz: ${leftovers//$'\n'/ }"
fi

run "$qmzmake" --frames 2 missing-folder/out.qmz
if [[ $status -eq 1 ]] && grep -q "missing-folder" "$build/stderr"; then
    pass "a missing folder fails with exit 1: $(tr -d '\r' <"$build/stderr")"
else
    fail "a missing folder gave exit $status: $(cat "$build/stderr")"
fi

run "$smoke" clip.qmz 9
tr -d '\r' <"$build/stdout" | sed 's/^/    /'
if [[ $status -eq 0 ]]; then
    pass "file_reader_smoke.exe"
else
    fail "file_reader_smoke.exe exited $status: $(tr -d '\r' <"$build/stderr")"
fi

echo "windows_check: $passed passed, $failed failed"
((failed == 0))
