#!/usr/bin/env bash
# Time from starting the real qmzplayer to its first painted window, under a virtual X display.
#
#   startup_bench.sh QMZPLAYER [RUNS]      (7 runs unless given)
#
# One Xvfb serves every run. A run notes the clock, starts the player, then polls: first for a
# visible window named "Quimzel player" (xdotool), then for a screenshot of that window that is
# not all black (import), since a freshly mapped window shows black until the program paints it.
# The first poll that sees paint fixes the run's time. The paint happened before that screenshot
# and after the previous failed one, so both are reported: the true time lies between "previous"
# and "seen". One untimed run first loads the program and its libraries into the page cache, so
# every timed run starts warm.
set -euo pipefail
# shellcheck source=../tests/support/x11_driver.sh
source "$(dirname "$0")/../tests/support/x11_driver.sh"

player=$(realpath "$1")
runs=${2:-7}
work=$(mktemp -d)
app_pid=
trap 'end_x11_session "$work"' EXIT

start_xvfb 1024x768x24 "$work" || exit 2
# The player must open a real X window whatever platform the caller's environment names.
unset QT_QPA_PLATFORM
# The player's own settings and runtime files stay out of the user's home.
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

now_ns() { date +%s%N; }

# One run: sets seen and previous (microseconds after the start) and polls.
run_once() {
    local t0 wid shot start now
    previous=0 polls=0
    t0=$(now_ns)
    "$player" 2>/dev/null &
    app_pid=$!
    while :; do
        start=$(now_ns)
        polls=$((polls + 1))
        wid=$(xdotool search --onlyvisible --name "Quimzel player" 2>/dev/null | head -1 || true)
        if [ -n "$wid" ]; then
            shot=$(import -window "$wid" -format '%[fx:maxima]' info: 2>/dev/null || echo 0)
            if [ "$shot" != "0" ]; then
                now=$(now_ns)
                break
            fi
        fi
        previous=$start
        if (($(now_ns) - t0 > 20000000000)); then
            echo "startup_bench: no painted window within 20 s" >&2
            exit 1
        fi
    done
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    # Before the first poll there is no earlier look, so the lower bound is the start itself.
    ((previous == 0)) && previous=$t0
    seen=$(((now - t0) / 1000))
    previous=$(((previous - t0) / 1000))
}

ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

run_once
seen_list=() previous_list=()
for i in $(seq "$runs"); do
    run_once
    echo "run $i: painted window seen after $(ms "$seen") ms (previous look at $(ms "$previous") ms, $polls polls)"
    seen_list+=("$seen")
    previous_list+=("$previous")
done

# Median, minimum and maximum of microsecond figures, printed in ms.
summary() {
    sort -n | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median %.1f ms, min %.1f ms, max %.1f ms, spread %.1f ms", m / 1000, v[1] / 1000, v[NR] / 1000, (v[NR] - v[1]) / 1000
    }'
}
echo "startup_bench: $runs runs of $player under Xvfb, start to first painted window"
echo "  seen painted:       $(printf '%s\n' "${seen_list[@]}" | summary)"
echo "  previous look (not yet painted): $(printf '%s\n' "${previous_list[@]}" | summary)"
echo "  (the first paint lies between the two; the gap is one poll: an xdotool search plus an import)"
