#!/usr/bin/env bash
# The Windows window under wine beside the Linux window and the floor, in one run on one Xvfb:
#
#   qmzplayer      the Linux window (Qt), given the clip on its command line, at zoom 2
#   qmzplayer.exe  the Windows window under wine 8 (wine64), the same clip and zoom
#   floor          bench/floor_player at zoom 2 in the player's 568 x 436 view: the least any
#                  player of this picture can do
#
#   windows_cpu.sh BUILD_DIR WIN_BUILD_DIR [SECONDS] [ROUNDS] [STARTS]
#                                          (10-s windows, 3 rounds, 7 starts unless given)
#
# BUILD_DIR holds ui/qmzplayer, tools/qmzmake and bench/floor_player; WIN_BUILD_DIR holds
# win/qmzplayer.exe (scripts/windows.sh --build-only makes it). Wine runs on a prefix of the
# benchmark's own inside WIN_BUILD_DIR (made on the first run, 7-8 s), with its server kept
# running between runs, as a person's desktop keeps it.
#
# CPU per displayed frame, measured as cpu_side_by_side.sh measures (bench/cpu_measure.sh): after
# a 2-s warm-up, the process's CPU over a SECONDS-long window divided by the frames due in it,
# and the X server's. Under wine a program's work is shared with wineserver, which is counted
# beside it as "wine"; its own idle cost is measured first in each round.
#
# Start to first frame: the clock starts as the program is started and stops when a screenshot
# of the window first shows the first frame's picture (not the black of the empty view); the
# frame appeared between that screenshot and the one before, so both are given.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/support/x11_driver.sh
source "$here/../tests/support/x11_driver.sh"
# shellcheck source=cpu_measure.sh
source "$here/cpu_measure.sh"

usage="usage: $0 BUILD_DIR WIN_BUILD_DIR [SECONDS] [ROUNDS] [STARTS]"
build=$(realpath "${1:?$usage}")
win_build=$(realpath "${2:?$usage}")
seconds=${3:-10}
rounds=${4:-3}
starts=${5:-7}
tick_ms=78
linux_player=$build/ui/qmzplayer
win_player=$win_build/win/qmzplayer.exe
floor=$build/bench/floor_player
for f in "$linux_player" "$win_player" "$floor" "$build/tools/qmzmake"; do
    [[ -x $f || -f $f ]] || {
        echo "windows_cpu: $f is missing" >&2
        exit 2
    }
done

# shellcheck source=../scripts/wine.sh
source "$here/../scripts/wine.sh"
find_wine || exit 2
export WINEPREFIX=$win_build/wineprefix-bench
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

work=$(mktemp -d)
xvfb_pid=
app_pid=
stop_all() {
    # Only this prefix's server (and with it the prefix's services) is stopped.
    stop_wine_server "$wineserver"
    end_x11_session "$work"
}
trap stop_all EXIT
clip=$work/clip.qmz

frames=$(((seconds + 10) * 1000 / tick_ms))
frames=$((frames > 3000 ? frames : 3000))
"$build/tools/qmzmake" --pattern testcard --height 192 --frames "$frames" "$clip" >/dev/null

start_xvfb 1280x1024x24 "$work"
use_x11_and_own_settings "$work"
# The server's output goes nowhere: wine's services inherit and hold open whatever it is given.
"$wineserver" -p >/dev/null 2>&1 </dev/null || true # already running: kept
"$wine" wineboot -i >/dev/null 2>&1
sleep 5 # the services' own start-up work is not counted

# This prefix's wine server, told from other prefixes' (other users of the machine) by its
# environment. Every message a wine program waits for and every timer passes through it, so its
# work is the program's; wine's services (explorer.exe, winedevice.exe and the rest) keep a few
# per cent of a core busy with or without a program and are left out.
wine_helpers() { # PROGRAM_PID
    local pid
    for pid in $(pgrep -x "$(basename "$wineserver")" || true); do
        [[ $pid == "$1" ]] && continue
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            echo "$pid"
    done
}
# "PID NANOSECONDS" of each of them, for wine_cpu_between.
wine_cpu_snapshot() { # PROGRAM_PID
    local pid
    for pid in $(wine_helpers "$1"); do
        echo "$pid $(cpu_ns "$pid")"
    done
}
# Their CPU between two snapshots: a process that ended meanwhile counts up to the first, one
# that started counts whole.
wine_cpu_between() { # BEFORE AFTER
    awk 'NR == FNR { before[$1] = $2; next } { sum += $2 - ($1 in before ? before[$1] : 0) }
        END { printf "%d\n", sum }' <(echo "$1") <(echo "$2")
}

# Starts program NAME with the clip; sets app_pid.
start_program() {
    case $1 in
        qmzplayer) "$linux_player" "$clip" >/dev/null 2>&1 & ;;
        qmzplayer.exe) "$wine" "$win_player" "$clip" >/dev/null 2>&1 & ;;
        floor) "$floor" "$clip" 2 568 436 >/dev/null 2>&1 & ;;
    esac
    app_pid=$!
}
stop_program() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# A pixel of the test card's grey bar, 10 frame pixels in and 100 rows down, at zoom 2, in the
# window of process $app_pid: true once it is not black.
first_frame_shown() {
    local wid origin pixel
    wid=$(xdotool search --onlyvisible --pid "$app_pid" --name 'Quimzel player' 2>/dev/null |
        head -1) || return 1
    [[ -n $wid ]] || return 1
    pixel=$(import -silent -window "$wid" -crop "1x1+21+$((65 + 201))" -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p') || return 1
    [[ -n $pixel && $pixel != 000000 ]]
}

# One start of program NAME; sets seen_ms and previous_ms.
time_start() {
    local t0 now
    previous_ms=0
    t0=$(now_ns)
    start_program "$1"
    while :; do
        now=$(now_ns)
        if first_frame_shown; then
            seen_ms=$(((now - t0) / 1000000))
            break
        fi
        previous_ms=$(((now - t0) / 1000000))
        if ((previous_ms > 20000)); then
            echo "windows_cpu: $1 showed no frame within 20 s" >&2
            exit 1
        fi
    done
    stop_program
}

echo "windows_cpu: 256x192 clip at zoom 2, ${seconds}-s windows after a 2-s warm-up, $rounds" \
    "rounds, one frame per $tick_ms ms, under Xvfb; us of CPU per displayed frame"
programs=(qmzplayer qmzplayer.exe floor)
# CPU per frame due over a window of $seconds, from nanoseconds.
per_frame() { awk -v n="$1" -v s="$seconds" -v tick="$tick_ms" 'BEGIN { printf "%.1f", n / 1e3 / (s * 1000 / tick) }'; }
declare -A app helpers x
for round in $(seq "$rounds"); do
    # The server with no program running, for comparison.
    w0=$(wine_cpu_snapshot 0)
    sleep "$seconds"
    w1=$(wine_cpu_snapshot 0)
    printf '  round %d %-14s                      wine %8.1f us\n' "$round" "(no program)" \
        "$(per_frame "$(wine_cpu_between "$w0" "$w1")")"
    for name in "${programs[@]}"; do
        start_program "$name"
        sleep 2 # warm-up: start-up and the first frames are not counted
        w0=$(wine_cpu_snapshot "$app_pid")
        measure_window
        w1=$(wine_cpu_snapshot "$app_pid")
        stop_program
        app[$name/$round]=$app_us
        x[$name/$round]=$x_us
        helpers[$name/$round]=0
        if [[ $name == *.exe ]]; then
            helpers[$name/$round]=$(per_frame "$(wine_cpu_between "$w0" "$w1")")
        fi
        printf '  round %d %-14s program %8.1f us   wine %8.1f us   X server %8.1f us\n' \
            "$round" "$name" "$app_us" "${helpers[$name/$round]}" "$x_us"
    done
done

echo
echo "per program over $rounds rounds (us of CPU per frame; wine: the wine server's), and"
echo "(program + wine + X) / the floor's (program + X), taken within each round:"
for name in "${programs[@]}"; do
    a=() h=() s=() r=()
    for round in $(seq "$rounds"); do
        a+=("${app[$name/$round]}") h+=("${helpers[$name/$round]}") s+=("${x[$name/$round]}")
        r+=("$(awk -v a="${app[$name/$round]}" -v h="${helpers[$name/$round]}" \
            -v xa="${x[$name/$round]}" -v f="${app[floor/$round]}" -v xf="${x[floor/$round]}" \
            'BEGIN { printf "%.3f", (a + h + xa) / (f + xf) }')")
    done
    printf '  %-14s program %s\n  %-14s wine    %s\n  %-14s X       %s\n  %-14s ratio   %s\n' \
        "$name" "$(summary "${a[@]}")" "" "$(summary "${h[@]}")" "" "$(summary "${s[@]}")" \
        "" "$(summary "${r[@]}")"
done

echo
echo "start to first frame, $starts starts each (ms; the frame showed between 'previous' and 'seen'):"
for name in qmzplayer qmzplayer.exe; do
    start_program "$name" # untimed: loads the program into the page cache
    sleep 2
    stop_program
    seen=() previous=()
    for _ in $(seq "$starts"); do
        time_start "$name"
        seen+=("$seen_ms") previous+=("$previous_ms")
    done
    printf '  %-14s seen %s\n  %-14s previous %s\n' "$name" "$(summary "${seen[@]}")" "" \
        "$(summary "${previous[@]}")"
done
