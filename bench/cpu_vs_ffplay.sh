#!/usr/bin/env bash
# CPU time per displayed frame of the real qmzplayer and of ffplay showing the same frames, in real
# X windows under Xvfb, at zoom 2 and 6.
#
#   cpu_vs_ffplay.sh QMZPLAYER QMZMAKE QMZ_TO_RAW [SECONDS]     (10 s windows unless given)
#
# qmzplayer is driven as a person would: "Open QMZ...", the path typed into the dialog, then the
# zoom typed into its field. ffplay gets the same frames as 15-bit raw video (qmz_to_raw decodes
# them with the program's own decoder) at the same rate, enlarged by its scale filter with
# nearest-neighbour sampling.
#
# How it is measured, the same way for both: once playback has settled, the CPU time of the whole
# process (every thread, user and system) is read from /proc/PID/task/*/schedstat (nanoseconds)
# at the start and end of a SECONDS-long window, and divided by the frames due in that window,
# elapsed / 78 ms. The frame counts are computed, not read: neither program's counter can be read
# from outside; timing_bench shows the real window keeps that schedule to 0.5%, and ffplay's
# verbose log would report dropped frames, which the script checks for. /proc/PID/stat's user+sys
# (10 ms ticks) is printed beside it as a cross-check. The X server's own CPU in the window is
# printed too but counted for neither. For ffplay the whole process from start to exit over a
# clip of SECONDS (start-up included) is also given, from the shell's `times`.
set -euo pipefail
# shellcheck source=../tests/support/x11_driver.sh
source "$(dirname "$0")/../tests/support/x11_driver.sh"

player=$(realpath "$1")
qmzmake=$(realpath "$2")
to_raw=$(realpath "$3")
seconds=${4:-10}
tick_ms=78
work=$(mktemp -d)
xvfb_pid=
app_pid=

# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

if ! command -v ffplay >/dev/null; then
    echo "cpu_vs_ffplay: installing Debian's ffmpeg for ffplay" >&2
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        ffmpeg >/dev/null
fi

# Enough frames for the set-up, the settling second and the window, with room to spare.
frames=$(((seconds + 10) * 1000 / tick_ms))
"$qmzmake" --pattern testcard --height 192 --frames "$frames" "$work/clip.qmz" >/dev/null
"$to_raw" "$work/clip.qmz" "$work/clip.raw" >/dev/null
# The whole-process ffplay figure plays exactly one window's worth of frames.
window_frames=$((seconds * 1000 / tick_ms))
head -c $((window_frames * 256 * 192 * 2)) "$work/clip.raw" >"$work/window.raw"

# Large enough for ffplay's 1536 x 1152 window at zoom 6.
start_xvfb 1920x1200x24 "$work"
# The player must open a real X window whatever platform the caller's environment names.
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export SDL_VIDEODRIVER=x11

# On-CPU nanoseconds of every live thread of a process.
cpu_ns() {
    local sum=0 run rest
    for f in /proc/"$1"/task/*/schedstat; do
        read -r run rest <"$f" 2>/dev/null || continue
        sum=$((sum + run))
    done
    echo "$sum"
}
# utime + stime of a process in clock ticks.
stat_ticks() {
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
now_ns() { date +%s%N; }

# Measures process $app_pid over the window; sets per_frame_us, frames_in_window and the rest.
measure_window() {
    local c0 s0 x0 t0 c1 s1 x1 t1 hz
    hz=$(getconf CLK_TCK)
    c0=$(cpu_ns "$app_pid") s0=$(stat_ticks "$app_pid") x0=$(cpu_ns "$xvfb_pid") t0=$(now_ns)
    sleep "$seconds"
    c1=$(cpu_ns "$app_pid") s1=$(stat_ticks "$app_pid") x1=$(cpu_ns "$xvfb_pid") t1=$(now_ns)
    kill -0 "$app_pid" # still playing: a process that ended early would make the figures wrong
    read -r per_frame_us frames_in_window cpu_ms stat_ms xvfb_ms < <(awk \
        -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v x=$((x1 - x0)) -v t=$((t1 - t0)) -v hz="$hz" \
        -v tick="$tick_ms" 'BEGIN {
            f = t / 1e6 / tick
            printf "%.1f %.1f %.1f %.0f %.1f\n", c / 1e3 / f, f, c / 1e6, s * 1000 / hz, x / 1e6
        }')
}

# Starts qmzplayer, opens the clip through its dialog and sets the zoom; leaves app_pid set.
start_qmzplayer() {
    local zoom=$1
    "$player" 2>/dev/null &
    app_pid=$!
    player_window_position
    open_through_dialog "$app_pid" "$X" "$Y" "$work/clip.qmz"
    sleep 0.5
    # The zoom field is 57 x 22 at 320,8; its whole text is replaced, then Tab leaves it.
    xdotool mousemove $((X + 348)) $((Y + 19)) click 1
    xdotool key ctrl+a
    xdotool type "$zoom"
    xdotool key Tab
    sleep 0.5
    # At zoom 6 the picture covers the view's right-hand part; at zoom 2 it ends at x 512.
    import -window root "$work/zoom$zoom.png"
    local inside outside
    inside=$(convert "$work/zoom$zoom.png" -format "%[pixel:p{$((X + 540)),$((Y + 65 + 100))}]" info:)
    outside=$(convert "$work/zoom$zoom.png" -format "%[pixel:p{$((X + 560)),$((Y + 4))}]" info:)
    if { [ "$zoom" -gt 2 ] && [ "$inside" = "$outside" ]; } ||
        { [ "$zoom" -le 2 ] && [ "$inside" != "$outside" ]; }; then
        echo "cpu_vs_ffplay: the player does not show zoom $zoom" >&2
        exit 1
    fi
}

stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

ffplay_args() { # zoom [extra filter]
    local filter="scale=iw*$1:ih*$1:flags=neighbor${2:+,$2}"
    echo "-f rawvideo -pixel_format rgb555le -video_size 256x192 -framerate 1000/$tick_ms" \
        "-vf $filter -an -autoexit -nostats"
}

declare -A result
report() { # label zoom
    printf '  %-38s zoom %d: %7.1f us CPU per frame (%.1f ms CPU over %.1f frames; /proc stat %s ms; Xvfb %.1f ms)\n' \
        "$1" "$2" "$per_frame_us" "$cpu_ms" "$frames_in_window" "$stat_ms" "$xvfb_ms"
    result["$1/$2"]=$per_frame_us
}

echo "cpu_vs_ffplay: 256x192 clip, ${seconds}-s windows, one frame per $tick_ms ms, under Xvfb"
for zoom in 2 6; do
    start_qmzplayer "$zoom"
    sleep 1
    measure_window
    stop_app
    report qmzplayer "$zoom"

    # shellcheck disable=SC2046 # the arguments are split on purpose
    ffplay $(ffplay_args "$zoom") -loglevel verbose "$work/clip.raw" 2>"$work/ffplay$zoom.log" &
    app_pid=$!
    sleep 2
    measure_window
    stop_app
    report "ffplay" "$zoom"
    renderer=$(grep -io 'initialized [a-z0-9_ ]* renderer' "$work/ffplay$zoom.log" | head -1 || true)
    drops=$(grep -c -i 'drop' "$work/ffplay$zoom.log" || true)
    echo "    ffplay: ${renderer:-renderer not logged}; log lines mentioning drops: $drops"

    # Under Xvfb SDL's OpenGL renderer runs on Mesa's software rasteriser, work a GPU would do
    # on a desktop; SDL's own software renderer is the like-for-like CPU path, so it is measured
    # as well.
    # shellcheck disable=SC2046
    SDL_RENDER_DRIVER=software ffplay $(ffplay_args "$zoom") -loglevel error "$work/clip.raw" &
    app_pid=$!
    sleep 2
    measure_window
    stop_app
    report "ffplay, SDL software renderer" "$zoom"

    if [ "$zoom" -eq 6 ]; then
        # What ffplay pays for the same visible area as the player's 554 x 422 view at zoom 6.
        # shellcheck disable=SC2046
        ffplay $(ffplay_args "$zoom" "crop=554:422:0:0") -loglevel error "$work/clip.raw" &
        app_pid=$!
        sleep 2
        measure_window
        stop_app
        report "ffplay, player's visible area" "$zoom"
    fi

    # Whole process, start-up included, over exactly one window's worth of frames; bash's
    # `times` in the subshell gives the CPU of the children it waited for, to the millisecond.
    t0=$(now_ns)
    # shellcheck disable=SC2046
    whole=$(
        ffplay $(ffplay_args "$zoom") -loglevel error "$work/window.raw" >/dev/null 2>&1
        times
    )
    t1=$(now_ns)
    whole_ms=$(tail -1 <<<"$whole" | awk '{
        split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.1f", (u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000 }')
    printf '  %-38s zoom %d: %7.1f us CPU per frame (%.1f ms CPU, %d frames, %.2f s wall, start-up included)\n' \
        "ffplay whole process" "$zoom" "$(awk -v c="$whole_ms" -v f="$window_frames" 'BEGIN { printf "%.1f", c * 1000 / f }')" \
        "$whole_ms" "$window_frames" "$(awk -v t=$((t1 - t0)) 'BEGIN { printf "%.2f", t / 1e9 }')"
done

echo "ratios (qmzplayer / ffplay, per displayed frame; goal <= 0.5 at both zooms):"
missed=0
for zoom in 2 6; do
    for other in "ffplay" "ffplay, SDL software renderer" "ffplay, player's visible area"; do
        [ -n "${result["$other/$zoom"]:-}" ] || continue
        ratio=$(awk -v a="${result["qmzplayer/$zoom"]}" -v b="${result["$other/$zoom"]}" \
            'BEGIN { printf "%.2f", a / b }')
        verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.5) ? "met" : "MISSED" }')
        echo "  zoom $zoom vs $other: $ratio ($verdict)"
        if [ "$other" = "ffplay" ] && [ "$verdict" = "MISSED" ]; then missed=1; fi
    done
done
exit "$missed"
