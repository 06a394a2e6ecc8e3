#!/usr/bin/env bash
# The open dialog and the error box of the real window under wine: playback and the rate meter go
# on behind both; cancelling the dialog changes nothing; it offers the name chosen last; a file
# too short to play is ignored without a word; a refused file gets the box, with the player's
# sentence and the title made from the executable's name, whatever it is called; a file dropped
# while the box is up is not taken.
#
#   dialogs_test.sh BUILD QMZPLAYER QMZPROBE QMZSHOT QMZMAKE
set -euo pipefail
build=$1 player=$2 probe=$3 shot=$4 qmzmake=$5
# shellcheck source=player_session.sh
source "$(cd "$(dirname "$0")" && pwd)/player_session.sh"
begin_session dialogs
start_display 96

frames=1000
make_sample long.qmz --pattern testcard --height 60 --frames $frames
long=$(windows_path "$work/long.qmz")
# 192 rows (header byte 32) make a record 49,664 bytes long, which 2000 bytes cannot hold.
{ head -c 32 /dev/zero; printf '\300'; head -c 1967 /dev/zero; } >"$work/noframe.qmz"
head -c 1023 "$work/long.qmz" >"$work/tiny.qmz"
noframe=$(windows_path "$work/noframe.qmz")
missing=$(windows_path "$work/missing.qmz")
tiny=$(windows_path "$work/tiny.qmz")

# Opens NAME through the dialog while the long file plays and expects the error box: TITLE, and a
# text that starts with START and ends with END.
expect_refusal() { # NAME TITLE START END
    click btnOpenQMZ
    probe wait 10000 open dialog || fail "the open dialog did not show: '$reply'$(probe_trouble)"
    xdotool key End shift+Home
    xdotool type --delay 5 "$1"
    xdotool key Return
    if ! probe wait 10000 error dialog; then
        fail "$1: no error box ('$reply')"
        return 0
    fi
    probe errorbox
    local title=${reply%%$'\t'*} text=${reply#*$'\t'}
    [[ $title == "$2" ]] || fail "$1: the box is titled '$title', not '$2'"
    [[ $text == "$3"* && $text == *"$4" ]] ||
        fail "$1: the box says '$text', expected '$3...$4'"
    # The rate meter goes on behind the box: the playback ended at the open, so it falls to 0.
    expect 2500 "0 FPS" "$1: the rate behind the error box" text Label3
    xdotool key Return
    expect 5000 none "$1: the error box after Return" dialog
}

# The title is the executable's name up to its first full stop, lower case after the first
# letter, which stays as it is; the sentences are the player's, with a full stop at the end.
#   executable           title
titles_table="
qmzplayer.exe         qmzplayer
QMZ-Player.v2.exe     Qmz-player"
while read -r exe title; do
    [[ -n $exe ]] || continue
    cp "$player" "$work/$exe"
    restart_server
    program=$work/$exe start_player "$long"
    expect_counter moves "$exe: the file named on the command line"

    # -- Behind the open dialog the file plays on; Escape leaves it playing.
    click btnOpenQMZ
    probe wait 10000 open dialog || fail "the open dialog did not show: '$reply'$(probe_trouble)"
    start_sampling Label1 1500
    finish_sampling
    [[ $(sampled_frames | wc -l) -ge 8 ]] ||
        fail "$exe: behind the open dialog the counter showed only $(sampled_frames | tr '\n' ' ')"
    expect_steps_of_one "$exe: behind the open dialog"
    probe name
    [[ $reply == *long.qmz ]] || fail "$exe: the dialog offers '$reply', not the file chosen last"
    xdotool key Escape
    expect 5000 none "the open dialog after Escape" dialog
    expect_counter moves "$exe: after cancelling the dialog"
    [[ $reply == *"/$frames" ]] || fail "$exe: after cancelling the counter reads '$reply'"

    # -- A file too short to play is ignored without a word; the file that played has ended.
    open_through_dialog_typed "$tiny"
    probe dialog
    [[ $reply == none ]] || fail "$exe: a 1023-byte file showed a dialog ($reply)"
    expect_counter stands "$exe: after a 1023-byte file"

    # -- Refused files: the box, while the playback before has already ended.
    open_through_dialog_typed "$long"
    expect_counter moves "$exe: the file opened again"
    expect_refusal "$noframe" "$title" "\"$noframe\" holds no whole frame." ""
    open_through_dialog_typed "$long"
    # Wine words the system's reasons its own way: only the player's part of the sentence is
    # compared, and the full stop at the end.
    expect_refusal "$missing" "$title" "Cannot open \"$missing\": " "."
    # The window works after the box: the next file plays.
    open_through_dialog_typed "$long"
    expect_counter moves "$exe: the file opened after the error box"
done <<<"$titles_table"

# -- A file dropped while the error box is up is not taken, as on the desktop: the box's answer
# would otherwise follow, and replace, it. The drop lands on the window beside the box (the
# counter, in the panel, which the box does not cover); once the box is closed a drop plays.
open_through_dialog_typed "$long"
expect_counter moves "the file opened before the drop"
click btnOpenQMZ
probe wait 10000 open dialog || fail "the open dialog did not show: '$reply'$(probe_trouble)"
xdotool key End shift+Home
xdotool type --delay 5 "$noframe"
xdotool key Return
probe wait 10000 error dialog || fail "no error box before the drop ('$reply')$(probe_trouble)"
probe errorbox
box=$reply
drop_on Label1 "$work/long.qmz"
expect_dropped_on_window "a drop while the error box is up"
expect_counter stands "a file dropped while the error box is up"
probe errorbox
[[ $reply == "$box" ]] || fail "a drop while the box was up changed it to '$reply'"
xdotool key Return
expect 5000 none "the error box after Return" dialog
expect_counter stands "after closing the box the file dropped behind it"
drop_on Label1 "$work/long.qmz"
expect_dropped_on_window "a drop after the error box"
expect_counter moves "the file dropped after the error box"

exit_if_failed
echo "dialogs_test: passed"
