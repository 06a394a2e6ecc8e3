#!/usr/bin/env bash
# The window at 192 dots per inch (LogPixels in the prefix's registry, which wine reports as the
# window's DPI): the client area and every control's place and size twice the designed ones, and
# the picture in whole blocks of device pixels, exact to the pixel, at zooms 1 to 3.
#
#   dpi_test.sh BUILD QMZPLAYER QMZPROBE QMZSHOT QMZMAKE
set -euo pipefail
build=$1 player=$2 probe=$3 shot=$4 qmzmake=$5
# shellcheck source=player_session.sh
source "$(cd "$(dirname "$0")" && pwd)/player_session.sh"
begin_session dpi
dpi=192 scale=2
# The window doubled, at zoom 3 a 1536-pixel-wide picture.
start_display $dpi 2600x2000x24

height=100
make_sample clip.qmz --pattern testcard --height $height --frames 2000
start_player "$(windows_path "$work/clip.qmz")"
expect 3000 $dpi "the window's DPI" dpi

probe designed-window
read -r _ _ dw dh <<<"$reply"
probe client
read -r _ _ cw ch <<<"$reply"
[[ "$cw $ch" == "$((dw * scale)) $((dh * scale))" ]] ||
    fail "the client area is $cw x $ch at $dpi DPI, not $((dw * scale)) x $((dh * scale))"
check_layout "at $dpi DPI" $scale

click btnPause
expect 3000 Resume "Pause's caption once paused" text btnPause
paused_at=$(counter_frame)
probe resize $((256 * 3 * scale + 20)) $((65 * scale + height * 3 * scale + 20))
for zoom in 1 2 3; do
    block=$((zoom * scale))
    click_into seZoom
    xdotool key End BackSpace BackSpace BackSpace
    xdotool type "$zoom"
    expect 3000 "0 0 $((256 * block)) $((height * block))" "zoom $zoom at $dpi DPI" place Image1
    expect_frame "zoom $zoom at $dpi DPI" $block "$work/clip.qmz"
    [[ $shown_frame == "$paused_at" ]] || fail "zoom $zoom shows frame $shown_frame, paused at $paused_at"
done

exit_if_failed
echo "dpi_test: passed; $pixels_compared pixels compared"
