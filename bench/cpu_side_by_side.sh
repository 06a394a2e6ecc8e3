#!/usr/bin/env bash
# CPU time per displayed frame of the real qmzplayer beside three other programs showing the same
# frames at the same rate, each in a real X window under Xvfb, at zoom 2 and 6, in one run:
#
#   floor      bench/floor_player: read, decode and enlarge in one pass into a MIT-SHM image,
#              put it and wait for the server; the least any player of this picture can do
#   ffplay     the frames as raw RGB555, enlarged by its scale filter with nearest neighbour
#   mpv        the same raw frames through --vo=x11 (software scaling, point sampling)
#
#   cpu_side_by_side.sh BUILD_DIR [SECONDS] [ROUNDS]      (10-s windows, 3 rounds unless given)
#
# BUILD_DIR holds ui/qmzplayer, tools/qmzmake, bench/qmz_to_raw and bench/floor_player; set
# QMZPLAYER to measure another build of the player (an earlier one, say) beside the same others.
# The clip is a 3,000-frame (about four minutes) test card of 192 rows, a length at which the seek
# bar's handle moves by a pixel every few frames, as on most real files.
#
# How it is measured, the same way for every program: after a warm-up, the CPU time of the whole
# process (every thread, user and system) is read from /proc/PID/task/*/schedstat (nanoseconds)
# at the start and end of a SECONDS-long window and divided by the frames due in it, elapsed /
# 78 ms. The X server's CPU over the same window is the program's X share. The floor is given the
# area the player's view shows (568 x 436, or 554 x 422 beside the view's scroll bars at zoom 6);
# ffplay and mpv draw the whole enlarged picture. Each round runs every program once per zoom, so
# a machine whose speed drifts affects all of them alike; ratios are taken within a round and then
# summarised as median and mean over the rounds.
#
# Exit status 1 when qmzplayer / floor, as the median over rounds, is above 1.5 at either zoom.
set -euo pipefail
# shellcheck source=../tests/support/x11_driver.sh
source "$(dirname "$0")/../tests/support/x11_driver.sh"
# shellcheck source=cpu_measure.sh
source "$(dirname "$0")/cpu_measure.sh"

build=$(realpath "$1")
seconds=${2:-10}
rounds=${3:-3}
player=${QMZPLAYER:-$build/ui/qmzplayer}
floor=$build/bench/floor_player
tick_ms=78
goal=1.5
# PROGRAMS="qmzplayer floor" leaves the others out of a quick look.
read -r -a programs <<<"${PROGRAMS:-qmzplayer floor ffplay mpv}"
work=$(mktemp -d)
xvfb_pid=
app_pid=
trap 'end_x11_session "$work"' EXIT

# The other players are the benchmark's own needs, not the project's.
bash "$(dirname "$0")/../scripts/deps.sh" ffmpeg mpv

# Enough for the set-up, the warm-up and the window, with room to spare, and never fewer than
# 3,000.
frames=$(((seconds + 10) * 1000 / tick_ms))
frames=$((frames > 3000 ? frames : 3000))
"$build/tools/qmzmake" --pattern testcard --height 192 --frames "$frames" "$work/clip.qmz" >/dev/null
"$build/bench/qmz_to_raw" "$work/clip.qmz" "$work/clip.raw" >/dev/null

# Large enough for a 1536 x 1152 window at zoom 6.
start_xvfb 1920x1200x24 "$work"
# The player must open a real X window whatever platform the caller's environment names.
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export SDL_VIDEODRIVER=x11

# Starts qmzplayer, opens the clip through its dialog and types the zoom into its field.
start_qmzplayer() { # zoom
    "$player" 2>/dev/null &
    app_pid=$!
    player_window_position
    open_through_dialog "$app_pid" "$X" "$Y" "$work/clip.qmz"
    sleep 0.5
    # The zoom field is 57 x 22 at 320,8; its whole text is replaced, then Tab leaves it.
    xdotool mousemove $((X + 348)) $((Y + 19)) click 1
    xdotool key ctrl+a
    xdotool type "$1"
    xdotool key Tab
    sleep 0.5
    # At zoom 6 the picture reaches the view's right-hand part; at zoom 2 it ends at x 512.
    import -window root "$work/zoom$1.png"
    local inside outside
    inside=$(convert "$work/zoom$1.png" -format "%[pixel:p{$((X + 540)),$((Y + 65 + 100))}]" info:)
    outside=$(convert "$work/zoom$1.png" -format "%[pixel:p{$((X + 560)),$((Y + 4))}]" info:)
    if { [ "$1" -gt 2 ] && [ "$inside" = "$outside" ]; } ||
        { [ "$1" -le 2 ] && [ "$inside" != "$outside" ]; }; then
        echo "cpu_side_by_side: the player does not show zoom $1" >&2
        exit 2
    fi
}

start_program() { # name zoom
    case $1 in
        qmzplayer) start_qmzplayer "$2" ;;
        floor)
            if [ "$2" -gt 2 ]; then view=(554 422); else view=(568 436); fi
            "$floor" "$work/clip.qmz" "$2" "${view[@]}" >/dev/null &
            app_pid=$!
            ;;
        ffplay)
            ffplay -f rawvideo -pixel_format rgb555le -video_size 256x192 \
                -framerate "1000/$tick_ms" -vf "scale=iw*$2:ih*$2:flags=neighbor" -an -autoexit \
                -nostats -loglevel error "$work/clip.raw" &
            app_pid=$!
            ;;
        mpv)
            mpv --no-config --vo=x11 --demuxer=rawvideo --demuxer-rawvideo-w=256 \
                --demuxer-rawvideo-h=192 --demuxer-rawvideo-mp-format=rgb555 \
                --demuxer-rawvideo-fps="$(awk -v t=$tick_ms 'BEGIN { printf "%.8f", 1000 / t }')" \
                --window-scale="$2" --sws-scaler=point --no-audio --osd-level=0 --really-quiet \
                "$work/clip.raw" &
            app_pid=$!
            ;;
    esac
}

stop_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

declare -A app x
echo "cpu_side_by_side: 256x192 clip, ${seconds}-s windows after a warm-up, $rounds rounds," \
    "one frame per $tick_ms ms, under Xvfb; figures are us of CPU per displayed frame"
for round in $(seq "$rounds"); do
    for zoom in 2 6; do
        for name in "${programs[@]}"; do
            start_program "$name" "$zoom"
            sleep 2 # warm-up: start-up and the first frames are not counted
            measure_window
            stop_app
            app[$name/$zoom/$round]=$app_us
            x[$name/$zoom/$round]=$x_us
            printf '  round %d zoom %d %-10s %8.1f us   X server %8.1f us\n' \
                "$round" "$zoom" "$name" "$app_us" "$x_us"
        done
    done
done

echo
echo "per program, over $rounds rounds (us of CPU per frame):"
for zoom in 2 6; do
    for name in "${programs[@]}"; do
        a=() s=()
        for round in $(seq "$rounds"); do
            a+=("${app[$name/$zoom/$round]}") s+=("${x[$name/$zoom/$round]}")
        done
        printf '  zoom %d %-10s program %s   X server %s\n' "$zoom" "$name" "$(summary "${a[@]}")" \
            "$(summary "${s[@]}")"
    done
done

echo
echo "ratios, qmzplayer / other, each taken within a round (goal against the floor: <= $goal):"
missed=0
for zoom in 2 6; do
    for other in floor ffplay mpv; do
        [ -n "${app[$other/$zoom/1]:-}" ] || continue
        r=() rx=()
        for round in $(seq "$rounds"); do
            r+=("$(awk -v a="${app[qmzplayer/$zoom/$round]}" -v b="${app[$other/$zoom/$round]}" \
                'BEGIN { printf "%.3f", a / b }')")
            rx+=("$(awk -v a="${app[qmzplayer/$zoom/$round]}" -v xa="${x[qmzplayer/$zoom/$round]}" \
                -v b="${app[$other/$zoom/$round]}" -v xb="${x[$other/$zoom/$round]}" \
                'BEGIN { printf "%.3f", (a + xa) / (b + xb) }')")
        done
        line=$(summary "${r[@]}")
        printf '  zoom %d vs %-7s program %s   program + X server %s\n' "$zoom" "$other" "$line" \
            "$(summary "${rx[@]}")"
        if [ "$other" = floor ]; then
            median=$(awk '{ print $2 }' <<<"$line")
            if awk -v m="$median" -v g="$goal" 'BEGIN { exit !(m > g) }'; then missed=1; fi
        fi
    done
done
exit "$missed"
