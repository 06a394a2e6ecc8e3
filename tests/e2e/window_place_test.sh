#!/usr/bin/env bash
# The window's designed place, left 192 and top 137, is its outer corner, and its client area is
# 568 x 501: checked in a real X session without a window manager (where the window has no frame)
# and under openbox (which adds one).
#
#   window_place_test.sh QMZPLAYER
set -euo pipefail

player=$1
support=$(cd "$(dirname "$0")/../support" && pwd)
source "$support/checks.sh"
source "$support/x11_driver.sh"
work=$(mktemp -d)
use_x11_and_own_settings "$work"

readonly want_left=192 want_top=137 want_width=568 want_height=501
cleanup() {
    for pid in ${player_pid:-} ${wm_pid:-} ${xvfb_pid:-}; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Sets left, top, width and height to the client area's place on the screen and size, and
# frame_left and frame_top to the borders a window manager put around it (0 without one).
measure() { # WINDOW
    local info extents
    info=$(xwininfo -id "$1")
    left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    width=$(awk '/Width:/ {print $2}' <<<"$info")
    height=$(awk '/Height:/ {print $2}' <<<"$info")
    frame_left=0 frame_top=0
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS)
    if [[ $extents == *=* ]]; then
        IFS=', ' read -r frame_left _ frame_top _ <<<"${extents#*= }"
    fi
}

check_session() { # NAME
    "$player" &
    player_pid=$!
    local wid
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Quimzel player" | head -1)
    # A window manager frames the window just after it maps; wait until the place settles.
    local last="" now=""
    for _ in $(seq 50); do
        measure "$wid"
        now="$left $top $frame_left $frame_top"
        [[ $now == "$last" ]] && break
        last=$now
        sleep 0.2
    done
    echo "$1: client area at $left,$top, $width x $height; frame borders left $frame_left, top $frame_top"
    [[ $((left - frame_left)) -eq $want_left && $((top - frame_top)) -eq $want_top ]] ||
        fail "$1: outer corner at $((left - frame_left)),$((top - frame_top)), not $want_left,$want_top"
    [[ $width -eq $want_width && $height -eq $want_height ]] ||
        fail "$1: client area $width x $height, not $want_width x $want_height"
    kill "$player_pid"
    wait "$player_pid" 2>/dev/null || true
    player_pid=
}

start_xvfb 1024x768x24 "$work"
check_session "no window manager"

start_openbox "$work"
check_session "openbox"
if [[ $frame_top -eq 0 ]]; then
    fail "openbox: the window got no frame, so the frame's place was not checked"
fi

exit_if_failed
echo "window_place_test: passed"
