#!/usr/bin/env bash
# Builds the Windows programs and checks them under wine:
#   1. installs what is missing through scripts/deps.sh: MinGW-w64 (g++-mingw-w64-x86-64-posix)
#      and, unless --build-only, wine64 and Xvfb;
#   2. cross-compiles qmzplayer.exe (the Win32 window, win/) and qmzmake.exe, statically linked,
#      with warnings as errors, into build-win/ (or $BUILD_DIR) with cmake/mingw-w64.cmake;
#   3. checks that both import only the system's own DLLs and that qmzplayer.exe is under 2 MB;
#   4. packs build-win/qmzplayer-windows-<version>.zip: both programs, README-windows.txt and the
#      licence;
#   5. unless --build-only, under wine on a prefix inside the build folder: qmzmake.exe writes a
#      file, overwrites it, and fails cleanly for a missing folder; file_reader_smoke.exe reads
#      the file back through FileReader and refuses a folder, a missing file, NUL and a pipe;
#      then ctest runs the build folder's tests (the window's own, under wine on Xvfb).
# Wine is not Windows: a pass here is a good sign, not proof (docs/portability.md says what
# still wants a real Windows).
#
# Usage: bash scripts/windows.sh [--build-only]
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

packages=(cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
((run_wine)) && packages+=(wine64 xvfb xauth xdotool x11-utils imagemagick openbox python3-xlib)
bash "$root/scripts/deps.sh" "${packages[@]}"

# shellcheck source=wine.sh
source "$root/scripts/wine.sh"
if ((run_wine)); then
    find_wine || exit 1
elif ! find_wine 2>/dev/null; then
    wine='' wineserver=''
fi

echo "== cross-build for Windows (MinGW-w64) in $build"
emulator=()
[[ -n $wine ]] && emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR="$wine")
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQMZ_WITH_QT=OFF -DQMZ_BUILD_CONV=OFF -DQMZ_BUILD_BENCH=OFF \
    -DQMZ_WERROR=ON "${emulator[@]}" >/dev/null
jobs=$(nproc)
((jobs > 4)) && jobs=4
cmake --build "$build" -j"$jobs"
cmake --build "$build" --target windows_zip
player=$build/win/qmzplayer.exe
qmzmake=$build/tools/qmzmake.exe
smoke=$build/tests/file_reader_smoke.exe
if command -v file >/dev/null; then file "$player" "$qmzmake" "$smoke" | sed "s/^/  /"; fi

failed=0
# What every Windows has; anything else (libstdc++, libgcc, winpthread) would have to ship beside.
system_dlls='^(ADVAPI32|COMCTL32|comdlg32|GDI32|KERNEL32|msvcrt|SHELL32|USER32)\.dll$'
for exe in "$player" "$qmzmake"; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
    echo "  $(basename "$exe") imports: $(echo $dlls)"
    if grep -Evq "$system_dlls" <<<"$dlls"; then
        echo "  FAIL: $(basename "$exe") imports a DLL that is not the system's" >&2
        failed=1
    fi
done
size=$(stat -c %s "$player")
echo "  qmzplayer.exe: $size bytes"
if ((size >= 2 * 1024 * 1024)); then
    echo "  FAIL: qmzplayer.exe is 2 MB or more" >&2
    failed=1
fi
ls "$build"/qmzplayer-windows-*.zip | sed 's/^/  zip: /'
((failed == 0)) || exit 1

if ((!run_wine)); then
    echo "windows: built; wine runs skipped (--build-only)"
    exit 0
fi

# A prefix of our own, so the developer's ~/.wine is left alone: the one the build folder's tests
# share (made once, with no Mono or Gecko, which these programs never need), with its settings.
bash "$root/tests/win/make_prefix.sh" "$build"
# shellcheck source=../tests/win/wine_session.sh
source "$root/tests/win/wine_session.sh"
use_wine_prefix "$build"
work=$build/run
rm -rf -- "$work"
mkdir -p -- "$work"
# Only this prefix's server is stopped (it would otherwise linger for a few seconds after the
# run), and its folder under /tmp goes with it.
trap stop_wineserver EXIT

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
echo "windows: $passed passed, $failed failed under wine"
((failed == 0)) || exit 1

echo "== ctest in $build"
# One at a time: the window tests share the prefix and each drives a window of its own.
ctest --test-dir "$build" --output-on-failure
