#!/usr/bin/env bash
# The real qmzplayer driven from the keyboard alone, with the pointer away from its window, under a
# virtual X display: once bare and once under openbox. The window must take the keyboard when it
# shows and get it back whenever a dialog or an error box closes (Ctrl+O, Ctrl+Q act on it).
# Typing a folder's name into the open dialog and pressing Return opens that folder and must
# leave no name-completion list on screen, so the first Escape closes the dialog.
#
#   keyboard_test.sh QMZPLAYER QMZMAKE
set -euo pipefail

player=$1 qmzmake=$2
support=$(cd "$(dirname "$0")/../support" && pwd)
# shellcheck source=../support/x11_driver.sh
source "$support/x11_driver.sh"
# shellcheck source=../support/checks.sh
source "$support/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/keyboard_test.XXXXXX")
xvfb_pid='' wm_pid='' pid=''
trap 'stop_session; rm -rf -- "$work"' EXIT
# Under set -e a failing command would end the test without a word.
trap 'echo "FAIL: command at line $LINENO exited $?" >&2' ERR

# A folder whose name looks like a file's, and a file too short to hold a frame (an error box).
mkdir -p "$work/files/dir.qmz"
"$qmzmake" --pattern testcard --height 20 --frames 3 "$work/files/dir.qmz/inside.qmz" >/dev/null
# 192 rows (header byte 32) make a frame 49,664 bytes long, which 2000 bytes cannot hold.
{ head -c 32 /dev/zero; printf '\300'; head -c 1967 /dev/zero; } >"$work/files/noframe.qmz"

# Presses KEYS and waits until the player has COUNT windows on screen.
press() { # KEYS COUNT WHAT
    xdotool key "$1"
    wait_for_windows "$pid" "$2" || fail "$session: $3"
}

# Types TEXT into the open dialog's name field, which has the focus, and presses Return.
type_and_return() { # TEXT
    type_name_and_return "$pid" "$1" || fail "$session: typing '$1' into the open dialog"
}

keyboard_session() {
    "$player" >"$work/player-$session.log" 2>&1 &
    pid=$!
    player_window_position
    # Well away from the window (client area 568 x 501 at 192,137): without a window manager the
    # X server gives the keys to the window under the pointer, which would hide the fault.
    xdotool mousemove 1000 740
    wait_for_focus "$pid" '^Quimzel player$' || fail "$session: the window did not take the keyboard"

    press ctrl+o 2 "Ctrl+O as the window showed opened no dialog"

    local folder
    for folder in "$work/files/dir.qmz/" "$work/files/dir.qmz"; do
        type_and_return "$folder"
        # The player's window and the dialog, and no completion list.
        wait_for_windows "$pid" 2 ||
            fail "$session: typing '$folder' and Return left $(viewable_windows "$pid") windows"
        import -window root "$work/$session-folder.png"
        # Still the dialog (its title is Qt's "Open"), not an error box: the dialog empties the
        # name field on entering a folder, so the next name is typed alone. A name left behind
        # would join it into a path that is no folder, which the dialog would hand to the player.
        [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name '^Open$' 2>/dev/null)" ] ||
            fail "$session: typing '$folder' and Return did not leave the dialog open in the folder"
    done
    press Escape 1 "the first Escape after opening a folder did not close the dialog"

    # The keyboard is back on the window: Ctrl+O opens the dialog again.
    press ctrl+o 2 "Ctrl+O after the dialog closed opened no dialog"
    type_and_return "$work/files/noframe.qmz"
    # The dialog gives way to the error box.
    wait_for_windows "$pid" 2 || fail "$session: no error box for a file without a frame"
    wait_for_focus "$pid" '^qmzplayer$' || fail "$session: the error box did not take the keyboard"
    press Return 1 "Return did not close the error box"

    # And after the error box: Ctrl+Q ends the program.
    xdotool key ctrl+q
    local ended=''
    for _ in $(seq 50); do
        if ! kill -0 "$pid" 2>/dev/null; then
            ended=yes
            break
        fi
        sleep 0.1
    done
    [[ -n $ended ]] || fail "$session: Ctrl+Q after the error box did not close the window"
    echo "$session: done"
    stop_session
}

use_x11_and_own_settings "$work"

session="no window manager"
start_xvfb 1024x768x24 "$work"
keyboard_session

session="openbox"
start_xvfb 1024x768x24 "$work"
start_openbox "$work"
keyboard_session

exit_if_failed
echo "keyboard_test: passed"
