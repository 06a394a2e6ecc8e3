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

probe client
read -r _ _ cw ch <<<"$reply"
[[ "$cw $ch" == "$((568 * scale)) $((501 * scale))" ]] ||
    fail "the client area is $cw x $ch at $dpi DPI, not $((568 * scale)) x $((501 * scale))"
# The designed places (player/window_layout.h), which every control must have doubled; a label
# only its place (its size follows its text in the font at this DPI).
#   control      left top width height
layout_table="
Panel1        0   0   568 65
btnOpenQMZ    8   8   72  25
btnPause      80  8   48  25
btnStop       128 8   49  25
Label1        184 13  -   -
Label2        288 13  -   -
Label3        384 8   -   -
sbSeek        8   40  505 16
ScrollBox1    0   65  568 436"
while read -r name left top width height_; do
    [[ -n $name ]] || continue
    probe place "$name"
    read -r -a got <<<"$reply"
    want="$((left * scale)) $((top * scale))"
    [[ $width == - ]] || want+=" $((width * scale)) $((height_ * scale))"
    have="${got[0]} ${got[1]}"
    [[ $width == - ]] || have+=" ${got[2]} ${got[3]}"
    [[ $have == "$want" ]] || fail "$name at $dpi DPI is at $have, not $want"
done <<<"$layout_table"

click btnPause
expect 3000 Resume "Pause's caption once paused" text btnPause
paused_at=$(counter_frame)
probe resize $((256 * 3 * scale + 20)) $((65 * scale + height * 3 * scale + 20))
for zoom in 1 2 3; do
    block=$((zoom * scale))
    click seZoom
    xdotool key End BackSpace BackSpace BackSpace
    xdotool type "$zoom"
    expect 3000 "0 0 $((256 * block)) $((height * block))" "zoom $zoom at $dpi DPI" place Image1
    expect_frame "zoom $zoom at $dpi DPI" $block "$work/clip.qmz"
    [[ $shown_frame == "$paused_at" ]] || fail "zoom $zoom shows frame $shown_frame, paused at $paused_at"
done

exit_if_failed
echo "dpi_test: passed; $pixels_compared pixels compared"
