#!/usr/bin/env bash
# The window as it starts and as it is laid out, under wine on a virtual display: every control's
# place, size and text at start, the black picture, the tab order, the seek bar doing nothing
# before a file is open, the zoom field's rules for typed, stepped, emptied and left values, the
# scroll box, a resized window, and the picture exact to the pixel at zooms 1 to 6.
#
#   window_test.sh BUILD QMZPLAYER QMZPROBE QMZSHOT QMZMAKE
set -euo pipefail
build=$1 player=$2 probe=$3 shot=$4 qmzmake=$5
# shellcheck source=player_session.sh
source "$(cd "$(dirname "$0")" && pwd)/player_session.sh"
begin_session window
# Large enough for the whole picture at zoom 6.
start_display 96 1920x1440x24

height=120
make_sample clip.qmz --pattern testcard --height "$height" --frames 2000

start_player

# -- At start.
probe designed-window
read -r dx dy dw dh <<<"$reply"
probe client
read -r _ _ cw ch <<<"$reply"
[[ "$cw $ch" == "$dw $dh" ]] || fail "the client area is $cw x $ch, designed $dw x $dh"
probe frame
read -r fx fy _ _ <<<"$reply"
[[ "$fx $fy" == "$dx $dy" ]] || fail "the window stands at $fx,$fy, designed $dx,$dy"
check_layout "at start" 1
probe place Image1
[[ $reply == "0 0 512 384" ]] || fail "the picture at start is $reply, not 512 x 384 at 0,0"
#   control     text
texts_table="
btnOpenQMZ  Open QMZ...
btnPause    Pause
btnStop     Stop
Label1      Frame: 0/0
Label2      Zoom:
seZoom      2"
while read -r name text; do
    [[ -n $name ]] || continue
    probe text "$name"
    [[ $reply == "$text" ]] || fail "$name reads '$reply', not '$text'"
done <<<"$texts_table"
# "0 FPS" from the start, and still after the first rate tick with nothing playing.
expect 3000 "0 FPS" "the rate at start" text Label3
probe seek
[[ $reply == "1 100 1 0" ]] || fail "the seek bar at start: '$reply', not min 1 max 100 pos 1 page 0"
probe scrollbars
[[ $reply == "h=off v=off" ]] || fail "the scroll box at start shows bars: $reply"
expect_black "the picture at start" 512 384
sleep 1.2 # past a rate tick: nothing plays, so nothing moves
probe text Label3
[[ $reply == "0 FPS" ]] || fail "the rate with nothing playing: '$reply'"

# -- The focus comes back to the button that opened the dialog once it closes.
click btnOpenQMZ
probe wait 10000 open dialog && xdotool key Escape
expect 10000 none "the open dialog after Escape" dialog
expect 3000 btnOpenQMZ "the focus after the dialog" focus

# -- The tab order: Open, Stop, the seek bar, the zoom field, Pause, then the scroll box (to
# scroll the picture with the keys) and round again. Stop does nothing with no file open.
click btnStop
order=btnStop
for _ in 1 2 3 4 5; do
    xdotool key Tab
    probe wait-not 2000 "${order##* }" focus || true
    order+=" $reply"
done
[[ $order == "btnStop sbSeek seZoom btnPause ScrollBox1 btnOpenQMZ" ]] ||
    fail "Tab goes $order, designed btnStop sbSeek seZoom btnPause ScrollBox1 btnOpenQMZ"

# -- The seek bar moves, but seeks nothing, before a file is open.
locate sbSeek
xdotool mousemove $((X + W - H / 2)) $((Y + H / 2)) click 1
expect 3000 "1 100 2 0" "the seek bar's right arrow before a file" seek
probe text Label1
[[ $reply == "Frame: 0/0" ]] || fail "moving the seek bar before a file changed the counter: $reply"

# -- The zoom field: typed values apply at once; leaving settles them into 1..6.
picture() { printf '0 0 %s %s' $((256 * $1)) $(($2 * $1)); }
zoom_table="
9    9 -> 6
0    0 -> 1
5    5 -> 5"
while read -r typed applied _ settled; do
    [[ -n $typed ]] || continue
    click_into seZoom
    xdotool key End BackSpace BackSpace BackSpace
    xdotool type "$typed"
    expect 3000 "$(picture "$applied" 192)" "zoom '$typed' typed" place Image1
    probe text seZoom
    [[ $reply == "$typed" ]] || fail "the zoom field reads '$reply' while '$typed' is typed"
    xdotool key Tab # leaves the field for Pause
    expect 3000 "$settled" "zoom '$typed' left" text seZoom
    expect 3000 "$(picture "$settled" 192)" "zoom '$typed' left" place Image1
done <<<"$zoom_table"
# Emptied, it applies 1 and stays empty when left; the up arrow then makes it 2.
click_into seZoom
xdotool key End BackSpace BackSpace BackSpace
expect 3000 "$(picture 1 192)" "the emptied zoom field" place Image1
xdotool key Tab
expect 3000 "" "the emptied zoom field, left" text seZoom
# The arrows' upper half is "up".
locate seZoomUpDown
xdotool mousemove $((X + W / 2)) $((Y + H / 4)) click 1
expect 3000 2 "the up arrow after emptying" text seZoom
# Stepped: the keys and the arrows keep the value in 1..6.
click_into seZoom
for _ in 1 2 3 4 5 6; do xdotool key Up; done
expect 3000 6 "Up held past 6" text seZoom
for _ in 1 2 3 4 5 6 7; do xdotool key Down; done
expect 3000 1 "Down held past 1" text seZoom
expect 3000 "$(picture 1 192)" "zoom 1 stepped" place Image1

# -- The scroll box shows bars when the picture outgrows it, and they scroll it.
for _ in 1 2 3 4 5; do xdotool key Up; done
expect 3000 "$(picture 6 192)" "zoom 6 stepped" place Image1
probe scrollbars
[[ $reply == "h=on v=on" ]] || fail "a 1536 x 1152 picture in a 568 x 436 box: bars $reply"
# The bars lie outside the box's client area: the bottom one's right arrow is just below its
# bottom right corner, the right one's down arrow just beside it.
locate ScrollBox1
xdotool mousemove $((X + W - 8)) $((Y + H + 8)) click 1 click 1
xdotool mousemove $((X + W + 8)) $((Y + H - 8)) click 1
probe wait-not 3000 "0 0 1536 1152" place Image1 || true
read -r left top _ _ <<<"$reply"
((left < 0 && top < 0)) || fail "the scroll box's arrows did not scroll the picture: it is at $left,$top"

# Held, the down arrow steps at once, again 400 ms later, then every 100 ms, and stops at 1.
# The system's own arrows would wait 500 ms and then step every 50.
locate seZoomUpDown
start_sampling seZoom 1500
xdotool mousemove $((X + W / 2)) $((Y + H * 3 / 4)) mousedown 1
finish_sampling
xdotool mouseup 1
held=$(grep -v 'late look' "$work/sample" | cut -f2 | tr '\n' ' ')
[[ $held == "6 5 4 3 2 1 " ]] || fail "the down arrow held from 6 showed: $held"
read -r pressed after_delay _ _ at_one <<<"$(sed -n 's/^\([0-9]*\)[.0-9]*\t[1-5]$/\1/p' "$work/sample" | tr '\n' ' ')"
delay=$((after_delay - pressed)) repeats=$((at_one - after_delay))
((delay >= 340 && delay <= 470)) || fail "a held arrow stepped again after $delay ms, not 400"
((repeats >= 240 && repeats <= 400)) || fail "a held arrow's next three steps took $repeats ms, not 300"
expect 3000 "$(picture 1 192)" "zoom 1 by the held arrow" place Image1

# -- Resized: the panel and the scroll box follow the window; the panel's controls stay.
probe resize 900 700
expect 3000 "0 0 900 65" "the panel in a 900 x 700 window" place Panel1
expect 3000 "0 65 900 635" "the scroll box in a 900 x 700 window" place ScrollBox1
check_layout "resized to 900 x 700" 1 "$(sed 's/Panel1//; s/ScrollBox1//' <<<"$designed_controls")"

# -- The picture exact at zooms 1 to 6, in a window large enough to show it whole; the file plays
# from the command line at once, and is paused so that every zoom shows one frame.
restart_server
start_player "$(windows_path "$work/clip.qmz")"
# It plays at once, so the bar's position may be past 1 by the time the probe looks.
probe wait-not 5000 "1 100 1 0" seek || fail "the named file did not open$(probe_trouble)"
[[ $reply == "1 2000 "* ]] || fail "the seek bar once the named file opens: '$reply', not 1 to 2000"
probe resize 1560 $((65 + 6 * height + 10))
click btnPause
expect 3000 Resume "Pause's caption once paused" text btnPause
paused_at=$(counter_frame)
for zoom in 1 2 3 4 5 6; do
    click_into seZoom
    xdotool key End BackSpace BackSpace BackSpace
    xdotool type "$zoom"
    expect 3000 "$(picture "$zoom" "$height")" "zoom $zoom" place Image1
    expect_frame "zoom $zoom" "$zoom" "$work/clip.qmz"
    [[ $shown_frame == "$paused_at" ]] ||
        fail "zoom $zoom shows frame $shown_frame, paused at $paused_at"
done
probe scrollbars
[[ $reply == "h=off v=off" ]] || fail "a picture that fits shows bars: $reply"

exit_if_failed
echo "window_test: passed; $pixels_compared pixels compared; a held arrow stepped again after $delay ms, then 3 times in $repeats ms"
