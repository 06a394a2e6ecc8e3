#!/usr/bin/env bash
# Playback in the real window under wine, driven as a person drives it, every operation and state
# read back from the window: open through the dialog, the counter, the seek bar and the rate
# while playing (about 12.8 frames a second, by the program's own counter), pause and resume,
# seeking by the keys and by dragging the thumb (also while paused), stop keeping the last frame,
# a second file, the end turning the picture black, opening the same file again, and files
# dropped on the window (one plays, two are not taken).
#
#   playback_test.sh BUILD QMZPLAYER QMZPROBE QMZSHOT QMZMAKE
set -euo pipefail
build=$1 player=$2 probe=$3 shot=$4 qmzmake=$5
# shellcheck source=player_session.sh
source "$(cd "$(dirname "$0")" && pwd)/player_session.sh"
begin_session playback
start_display 96

long_frames=1000 long_height=60   # 78 s: it never ends while the test watches it
short_frames=30 short_height=40   # 2.3 s
make_sample long.qmz --pattern testcard --height $long_height --frames $long_frames
make_sample short.qmz --pattern random --height $short_height --frames $short_frames
long=$(windows_path "$work/long.qmz")
short=$(windows_path "$work/short.qmz")
zoom=2

start_player
open_through_dialog_typed "$long"
expect 3000 "0 0 512 $((long_height * zoom))" "the picture once the long file opens" place Image1
probe wait-not 3000 "Frame: 0/0" text Label1 || fail "the counter did not start"
[[ $reply == "Frame: "*"/$long_frames" ]] || fail "the counter reads '$reply' after the open"
expect 3000 Pause "Pause's caption while playing" text btnPause

# -- The rate, by the program's own counters: every tick shows the next frame, and the readout
# says about 12.8 a second (a loose bound: a busy machine delivers fewer ticks, never more).
start_sampling Label1 3000
finish_sampling
expect_steps_of_one "while playing"
# The watch's first line is the text when it began, not a tick: intervals run from the first change.
intervals=$(awk -F'\t' 'NR == 1 || $2 !~ /^Frame/ { next }
                        seen { d = $1 - t; s += d; n++; if (min == "" || d < min) min = d; if (d > max) max = d }
                        { t = $1; seen = 1 }
                        END { if (n) printf "%d intervals, mean %.1f ms, min %.1f, max %.1f", n, s / n, min, max }' \
    "$work/sample")
echo "ticks: $intervals"
start_sampling Label3 3500
finish_sampling
# The watch starts a second or more into the playback, so its first readout counts too.
rates=$(sed -n 's/^[0-9.]*\t\([0-9]*\) FPS$/\1/p' "$work/sample" | tr '\n' ' ')
echo "rate readouts: $rates"
[[ -n $rates ]] || fail "no rate readout in 3.5 s: $(cat "$work/sample")"
for rate in $rates; do
    ((rate >= 5 && rate <= 13)) || fail "the rate reads $rate FPS, not about 12.8"
done
probe seek
read -r _ max pos _ <<<"$reply"
[[ $max == "$long_frames" ]] || fail "the seek bar's maximum is $max, not $long_frames"

# -- Pause: the caption, the counter and the picture stand; the rate falls to 0.
click btnPause
expect 3000 Resume "Pause's caption once paused" text btnPause
paused_at=$(counter_frame)
start_sampling Label1 700
finish_sampling
[[ $(sampled_frames | sort -u | wc -l) -eq 1 ]] ||
    fail "the counter moved while paused: $(sampled_frames | tr '\n' ' ')"
paused_at=$(counter_frame)
expect_frame "paused" $zoom "$work/long.qmz"
[[ $shown_frame == "$paused_at" ]] || fail "paused at frame $paused_at, the picture shows $shown_frame"
expect 2500 "0 FPS" "the rate while paused" text Label3

# -- Seeking by the keys while paused: the bar moves, the counter and the picture wait for the
# next tick after Resume. The keys go to the bar once it has the focus (Shift+Tab twice from
# Pause: the zoom field, then the bar).
xdotool key shift+Tab shift+Tab
expect 3000 sbSeek "the focus after Shift+Tab twice from Pause" focus
#   key        position after it
keys_table="
Home       1
Right      2
Right      3
Next       4
Left       3
Prior      2
End        $long_frames
Home       1"
while read -r key position; do
    [[ -n $key ]] || continue
    xdotool key "$key"
    expect 3000 "1 $long_frames $position 0" "the seek bar after $key" seek
done <<<"$keys_table"
xdotool key Right Right # position 3: record 3 is frame 4
expect 3000 "1 $long_frames 3 0" "the seek bar before resuming" seek
probe text Label1
[[ $reply == "$(counter "$paused_at" $long_frames)" ]] || fail "seeking while paused changed the counter to $reply"
start_sampling Label1 600
click btnPause
finish_sampling
expect 3000 Pause "the caption after resuming" text btnPause
first_after=$(sampled_frames | sed -n 2p)
[[ $first_after == 4 ]] || fail "the first frame after seeking to 3 and resuming is '$first_after', not 4"
expect_steps_of_one "after resuming"

# -- Seeking by dragging the thumb: the position follows the pointer and playback goes on from
# there (the counter one past the bar, at the next tick).
probe thumb
read -r left right y <<<"$reply"
locate sbSeek
target=$((X + W / 2))
xdotool mousemove $(((left + right) / 2)) "$y" mousedown 1 mousemove $((target - 40)) "$y" \
    mousemove "$target" "$y"
probe seek
read -r _ _ dragged _ <<<"$reply"
xdotool mouseup 1
((dragged > long_frames / 3 && dragged < 2 * long_frames / 3)) ||
    fail "the thumb dragged to the middle put the bar at $dragged of $long_frames"
# Ticks go on during the drag, so the counter may stand at the bar's position when it is read:
# it must move past it at the next tick, and not far.
for _ in $(seq 30); do
    now=$(counter_frame)
    ((now > dragged)) && break
    sleep 0.1
done
((now > dragged && now < dragged + 30)) ||
    fail "after dragging to $dragged the counter shows $now"
# A click in the track beside the thumb moves the bar by one frame.
click btnPause
expect 3000 Resume "Pause's caption before the track click" text btnPause
probe seek
read -r _ _ before _ <<<"$reply"
probe thumb
read -r left right y <<<"$reply"
xdotool mousemove $((right + 20)) "$y" click 1
expect 3000 "1 $long_frames $((before + 1)) 0" "a click in the track" seek

# -- Stop keeps the last frame; Pause then does nothing and its caption stays.
click btnStop
stopped_at=$(counter_frame)
start_sampling Label1 600
finish_sampling
[[ $(sampled_frames | sort -u | wc -l) -eq 1 ]] || fail "the counter moved after Stop"
expect_frame "stopped" $zoom "$work/long.qmz"
[[ $shown_frame == "$stopped_at" ]] || fail "stopped at frame $stopped_at, the picture shows $shown_frame"
click btnPause
sleep 0.3 # a caption that changed would have changed by now; nothing else to wait for
probe text btnPause
[[ $reply == Resume ]] || fail "Pause after Stop changed the caption to '$reply'"
click btnStop # Stop when stopped: nothing
probe text Label1
[[ $reply == "$(counter "$stopped_at" $long_frames)" ]] || fail "a second Stop changed the counter"

# -- A second file, shorter, while the bar stands beyond its length: it plays from its first
# record, sized by its own height, to its end; then the picture turns black and the texts stay.
open_through_dialog_typed "$long"
probe wait-not 3000 "$(counter "$stopped_at" $long_frames)" text Label1 >/dev/null || true
expect 3000 Pause "the caption after opening again" text btnPause
xdotool key ctrl+o
probe wait 10000 open dialog || fail "Ctrl+O showed no open dialog: '$reply'$(probe_trouble)"
start_sampling Label1 6000
xdotool key End shift+Home
xdotool type --delay 5 "$short"
xdotool key Return
expect 10000 none "the dialog after Return" dialog
expect 3000 "0 0 512 $((short_height * zoom))" "the picture of the second file" place Image1
expect 6000 "$(counter $short_frames $short_frames)" "the counter at the end of the second file" text Label1
finish_sampling
first_of_second=$(grep -n "/$short_frames\$" "$work/sample" | head -1 | cut -f2 | sed 's/Frame: //; s/\/.*//')
[[ $first_of_second == 1 ]] || fail "the second file's first counter was '$first_of_second', not 1"
wait_for_black "after the end" 512 $((short_height * zoom))
probe seek
[[ $reply == "1 $short_frames $short_frames 0" ]] || fail "the seek bar after the end: '$reply'"
sleep 0.3 # no further ticks: nothing may change
probe text Label1
[[ $reply == "$(counter $short_frames $short_frames)" ]] || fail "the counter after the end: '$reply'"

# -- The same file again, opened after its end: it plays from its first record.
start_sampling Label1 2500
open_through_dialog_typed "$short"
finish_sampling
first_again=$(sampled_frames | awk '$1 < '$short_frames' { print; exit }')
[[ $first_again == 1 ]] || fail "opening the file again started at frame '$first_again'"
expect_steps_of_one "the file opened again"

# -- Files dropped on the window, as a file manager drops them. One plays from its first record,
# sized by its own height, wherever it lands (here the counter, in the panel); its frames are on
# the screen. Two are not taken, as on the desktop: the file playing goes on.
expect 6000 "$(counter $short_frames $short_frames)" "the counter at the end before the drop" text Label1
start_sampling Label1 2500
drop_on Label1 "$work/long.qmz"
expect_dropped_on_window "one file dropped"
finish_sampling
first_dropped=$(sed -n "s/^[0-9.]*\tFrame: \([0-9]*\)\/$long_frames\$/\1/p" "$work/sample" | head -1)
[[ $first_dropped == 1 ]] || fail "the dropped file's first counter was '$first_dropped', not 1"
expect_steps_of_one "the dropped file"
expect 3000 "0 0 512 $((long_height * zoom))" "the picture of the dropped file" place Image1
click btnPause
expect 3000 Resume "Pause's caption with the dropped file" text btnPause
paused_at=$(counter_frame)
expect_frame "the dropped file, paused" $zoom "$work/long.qmz"
[[ $shown_frame == "$paused_at" ]] || fail "the dropped file paused at $paused_at shows frame $shown_frame"
click btnPause
expect 3000 Pause "Pause's caption after resuming the dropped file" text btnPause
# A file opened from the drop would show in the counter at the next tick, well within the watch
# (the one file above showed within it).
start_sampling Label1 1500
drop_on Image1 "$work/short.qmz" "$work/long.qmz"
expect_dropped_on_window "two files dropped"
finish_sampling
! grep -q -v -e "/$long_frames\$" -e "(late look)\$" "$work/sample" ||
    fail "two files dropped: the counter showed $(cut -f2 "$work/sample" | tr '\n' ' ')"
expect_steps_of_one "after two files were dropped"
probe dialog
[[ $reply == none ]] || fail "two files dropped showed a dialog ($reply)"
probe place Image1
[[ $reply == "0 0 512 $((long_height * zoom))" ]] || fail "two files dropped: the picture is at $reply"

# -- Ctrl+Q closes the window and ends the program.
xdotool key ctrl+q
for _ in $(seq 100); do
    probe window || break
    sleep 0.1
done
probe window && fail "Ctrl+Q left the window open"

exit_if_failed
echo "playback_test: passed; $pixels_compared pixels compared; ticks: $intervals; rates: $rates"
