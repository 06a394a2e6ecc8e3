#!/usr/bin/env bash
# CPU time per displayed frame of cvlc playing a QMZ clip through the VLC module, in a real X
# window under Xvfb at zoom 2 and 6, measured as bench/cpu_side_by_side.sh measures qmzplayer and
# the others (the whole process's and the X server's CPU from /proc/PID/task/*/schedstat over a
# SECONDS-long window after a warm-up, divided by the frames due in it, elapsed / 78 ms), on the
# same 256x192 test-card clip, so its figures stand beside that script's.
#
#   vlc_cpu.sh BUILD_DIR [SECONDS] [ROUNDS]      (10-s windows, 3 rounds unless given)
#
# BUILD_DIR holds tools/qmzmake and plugins/vlc/libqmz_plugin.so. VLC will not run as root, so
# under root cvlc runs as user nobody.
set -euo pipefail
# shellcheck source=../tests/support/x11_driver.sh
source "$(dirname "$0")/../tests/support/x11_driver.sh"

build=$(realpath "$1")
seconds=${2:-10}
rounds=${3:-3}
tick_ms=78
work=$(mktemp -d)
chmod 755 "$work"
xvfb_pid=
app_pid=
trap 'end_x11_session "$work"' EXIT

frames=$(((seconds + 10) * 1000 / tick_ms))
frames=$((frames > 3000 ? frames : 3000))
"$build/tools/qmzmake" --pattern testcard --height 192 --frames "$frames" "$work/clip.qmz" >/dev/null
mkdir "$work/modules" "$work/home"
cp "$build/plugins/vlc/libqmz_plugin.so" "$work/modules/"
chmod -R a+rwX "$work"
start_xvfb 1920x1200x24 "$work"
as_user=()
if [[ $(id -u) -eq 0 ]]; then as_user=(runuser -u nobody --); fi

# On-CPU nanoseconds of every live thread of a process (as cpu_side_by_side.sh counts them).
cpu_ns() {
    local sum=0 run rest
    for f in /proc/"$1"/task/*/schedstat; do
        { read -r run rest <"$f"; } 2>/dev/null || continue
        sum=$((sum + run))
    done
    echo "$sum"
}
now_ns() { date +%s%N; }

declare -A app x
echo "vlc_cpu: 256x192 clip, ${seconds}-s windows after a warm-up, $rounds rounds, one frame per" \
    "$tick_ms ms, under Xvfb; figures are us of CPU per displayed frame"
for round in $(seq "$rounds"); do
    for zoom in 2 6; do
        "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY="$DISPLAY" \
            VLC_PLUGIN_PATH="$work/modules" cvlc --quiet --no-audio --zoom="$zoom" \
            --no-video-title-show "$work/clip.qmz" 2>/dev/null &
        launcher=$!
        sleep 2 # warm-up: start-up and the first frames are not counted
        # runuser stays as the parent: measure VLC itself.
        app_pid=$(pgrep -n -P "$launcher" || echo "$launcher")
        c0=$(cpu_ns "$app_pid") x0=$(cpu_ns "$xvfb_pid") t0=$(now_ns)
        sleep "$seconds"
        c1=$(cpu_ns "$app_pid") x1=$(cpu_ns "$xvfb_pid") t1=$(now_ns)
        kill -0 "$app_pid" # still playing
        read -r app_us x_us < <(awk -v c=$((c1 - c0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) \
            -v tick="$tick_ms" 'BEGIN { f = t / 1e6 / tick; printf "%.1f %.1f\n", c / 1e3 / f, x / 1e3 / f }')
        kill "$app_pid" 2>/dev/null || true
        wait "$launcher" 2>/dev/null || true
        app_pid=
        app[$zoom/$round]=$app_us x[$zoom/$round]=$x_us
        printf '  round %d zoom %d cvlc %8.1f us   X server %8.1f us\n' "$round" "$zoom" "$app_us" "$x_us"
    done
done
