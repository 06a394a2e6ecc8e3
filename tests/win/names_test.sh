#!/usr/bin/env bash
# File names and sizes in the real window under wine: names with spaces and punctuation, with
# characters of one code page, and of none ("€" with Cyrillic, Greek and Chinese), and a 5 GiB sparse file whose last records lie
# beyond 4 GiB, reached by the seek bar past the 16 bits a scroll message holds. Names go in
# through the open dialog (typed, or set in its name field where xdotool cannot type them) and
# on the command line, or dropped on the window as a file manager drops them (each byte outside
# ASCII, and the spaces, "%" and the rest, percent-encoded in the file:// address).
#
#   names_test.sh BUILD QMZPLAYER QMZPROBE QMZSHOT QMZMAKE
set -euo pipefail
build=$1 player=$2 probe=$3 shot=$4 qmzmake=$5
# shellcheck source=player_session.sh
source "$(cd "$(dirname "$0")" && pwd)/player_session.sh"
begin_session names
start_display 96

frames=400 height=50 zoom=2
make_sample clip.qmz --pattern testcard --height $height --frames $frames

# -- Names: each plays (its frame count in the counter, its frames on the screen).
#   how       name
# xdotool types no character outside the keyboard's map into wine ("ä" and "€" are lost), so
# those names are set in the dialog's field.
names_table="
typed     a name, with spaces & (1).qmz
set       läuft ä.qmz
set       €uro Ωж中.qmz
argument  €uro Ωж中.qmz
dropped   €uro Ωж中 100%.qmz
dropped   a name, with spaces & (1).qmz"
start_player
while IFS= read -r line; do
    [[ -n $line ]] || continue
    how=${line%% *}
    name=$(sed 's/^[a-z]* *//' <<<"$line")
    cp "$work/clip.qmz" "$work/$name"
    case $how in
        typed) open_through_dialog_typed "$(windows_path "$work/$name")" ;;
        set) open_through_dialog_set "$(windows_path "$work/$name")" ;;
        argument)
            restart_server
            start_player "$(windows_path "$work/$name")"
            ;;
        dropped)
            # Stopped first, so that the counter moves only if the dropped file opened.
            click btnStop
            expect_counter stands "before dropping '$name'"
            drop_on Image1 "$work/$name"
            expect_dropped_on_window "'$name' ($how)"
            ;;
    esac
    expect 5000 "0 0 512 $((height * zoom))" "'$name' ($how): the picture's size" place Image1
    probe seek
    [[ $reply == "1 $frames "* ]] || fail "'$name' ($how): the seek bar reads '$reply'"
    expect_counter moves "'$name' ($how)"
    expect_frame "'$name' ($how)" $zoom "$work/$name"
done <<<"$names_table"

# -- 5 GiB, sparse: the first 200 records and the last 50 hold frames, zeros between. The size must
# be read whole (a 32-bit size would make it 1 GiB), the bar must reach positions above 65535,
# and reading must go on beyond 4 GiB.
big_height=255
make_sample big-frames.qmz --pattern random --height $big_height --frames 200
record=$((512 + 256 * big_height))
size=$((5 * 1024 * 1024 * 1024))
records=$(((size - 512) / record))
tail_first=$((records - 50))
cp "$work/big-frames.qmz" "$work/big.qmz"
truncate -s $size "$work/big.qmz"
tail -c $((50 * record)) "$work/big-frames.qmz" |
    dd of="$work/big.qmz" bs=1M seek=$((512 + tail_first * record)) oflag=seek_bytes conv=notrunc \
        status=none
echo "big.qmz: $size bytes, $records records, $(du -k "$work/big.qmz" | cut -f1) KiB on disk"
((512 + tail_first * record > 4 * 1024 * 1024 * 1024)) # the last 50 lie beyond 4 GiB

restart_server
start_player "$(windows_path "$work/big.qmz")"
probe resize 600 $((65 + big_height * zoom + 20)) # the whole picture in view
expect_counter moves "the 5 GiB file"
probe seek
[[ $reply == "1 $records "* ]] || fail "the 5 GiB file's seek bar: '$reply', not of 1 to $records"
probe text Label1
[[ $reply == *"/$records" ]] || fail "the 5 GiB file's counter reads '$reply', not of $records"
click btnPause
expect 3000 Resume "Pause's caption" text btnPause
expect_frame "the 5 GiB file's start" $zoom "$work/big.qmz" 0 200

# The thumb dragged near the right end: the bar's position comes from the drag's full position,
# not the message's 16 bits.
probe thumb
read -r left right y <<<"$reply"
locate sbSeek
xdotool mousemove $(((left + right) / 2)) "$y" mousedown 1 mousemove $((X + W * 3 / 4)) "$y" \
    mousemove $((X + W * 9 / 10)) "$y"
probe seek
read -r _ _ dragged _ <<<"$reply"
xdotool mouseup 1
((dragged > records * 3 / 4 && dragged < records)) ||
    fail "the thumb dragged to 90 % put the bar at $dragged of $records"

# By the keys (the drag left the focus on the bar): End, then 50 frames back, to the first of
# the last 50 records, beyond 4 GiB.
expect 3000 sbSeek "the focus after dragging the thumb" focus
xdotool key End
expect 3000 "1 $records $records 0" "the 5 GiB file's bar after End" seek
xdotool key --delay 20 --repeat 50 Left
expect 5000 "1 $records $tail_first 0" "the 5 GiB file's bar 50 frames before its end" seek
start_sampling Label1 800
click btnPause
finish_sampling
first=$(sampled_frames | sed -n 2p)
[[ $first == $((tail_first + 1)) ]] || fail "resumed at $tail_first, the counter went on at '$first'"
click btnPause
expect_frame "beyond 4 GiB" $zoom "$work/big.qmz" $tail_first 50
(( shown_frame > tail_first )) || fail "beyond 4 GiB the picture shows frame $shown_frame"
click btnPause
expect 8000 "$(counter $records $records)" "the 5 GiB file's last frame" text Label1
wait_for_black "after the 5 GiB file's end" 512 $((big_height * zoom))

exit_if_failed
echo "names_test: passed; $pixels_compared pixels compared"
