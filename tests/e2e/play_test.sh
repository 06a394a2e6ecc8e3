#!/usr/bin/env bash
# Plays a generated file in the real qmzplayer under a virtual X display, driven as a person
# would drive it, once on a bare display and once under a window manager (openbox): click
# "Open QMZ...", type the path, press Return; click Pause; press Space; open again with Ctrl+O;
# watch it to the end. Screenshots are checked pixel by pixel against the file: a frame of it must
# show, stand still while paused, move on when resumed and, after the end, give way to black.
# After each dialog closes, nothing of it may be left on screen, and the very next click or key
# must act on the window.
#
#   play_test.sh QMZPLAYER QMZMAKE SCREEN_CHECK
set -euo pipefail

player=$1 qmzmake=$2 check=$3
# shellcheck source=../support/x11_driver.sh
source "$(cd "$(dirname "$0")/../support" && pwd)/x11_driver.sh"
# shellcheck source=../support/checks.sh
source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/play_test.XXXXXX")
xvfb_pid='' wm_pid='' pid=''
trap 'stop_session; rm -rf -- "$work"' EXIT
# Under set -e a failing command would end the test without a word.
trap 'echo "FAIL: command at line $LINENO exited $?" >&2' ERR

height=120
# 31 s at 78 ms a frame. Each look at the screen takes a screenshot and compares it with the file,
# which on a busy machine in the sanitizer build takes seconds; the clip must not end between the
# looks that expect it to be playing. At 160 frames it did, once in twenty runs at load 10.
frames=400
zoom=2    # the zoom the window starts with
panel=65  # the picture sits below the panel
"$qmzmake" --pattern testcard --height $height --frames $frames "$work/clip.qmz" >/dev/null

# Prints the number of the file's frame the window shows now; fails if it shows none of them.
shown_frame() { # NAME
    import -window root "$work/$1.png"
    { "$check" frame "$work/$1.png" "$X" $((Y + panel)) $zoom "$work/clip.qmz" || true; } |
        sed -n 's/^screen_check: the picture is frame \([0-9]*\) .*/\1/p'
}

# Two looks half a second apart: the first must show a frame, and the second the same one
# (paused) or a later one (playing).
expect_picture() { # paused|playing WHAT
    local first second
    first=$(shown_frame "$2-1")
    sleep 0.5
    second=$(shown_frame "$2-2")
    echo "$2: frame $first, then $second"
    last_shown=$second
    if [[ -z $first || -z $second ]]; then
        fail "$session: $2: the window shows no frame of the file"
    elif [[ $1 == paused && $second -ne $first ]]; then
        fail "$session: $2: the picture went on from frame $first to $second"
    elif [[ $1 == playing && $second -le $first ]]; then
        fail "$session: $2: the picture stood at frame $first"
    fi
}

# The first frame of a newly opened file comes with the first tick, 78 ms after the file opened,
# which the dialog may well have closed before. A key pressed sooner acts on a picture that is
# still the previous playback's, or the black after its end; a person, and this test, waits to
# see the new playback, whose frames start below any the previous one had reached.
wait_for_new_playback() { # BELOW
    local shown
    for _ in $(seq 20); do
        shown=$(shown_frame first)
        [[ -n $shown && $shown -lt $1 ]] && return
        sleep 0.2
    done
}

# After a dialog has closed: nothing of it is left on screen and, under a window manager, the
# player's window is the active one.
expect_dialog_gone() { # WHAT
    wait_for_windows "$pid" 1 || fail "$session: $1 left a window on screen"
    if [[ -n $wm_pid ]]; then
        local active
        active=$(xdotool getactivewindow 2>/dev/null || true)
        [[ $active == "$player_wid" ]] ||
            fail "$session: after $1 the active window is '$active', not the player's $player_wid"
    fi
}

play_session() {
    "$player" >"$work/player-$session.log" 2>&1 &
    pid=$!
    player_window_position
    echo "$session: window at $X,$Y"

    open_through_dialog "$pid" "$X" "$Y" "$work/clip.qmz" ||
        fail "$session: the open dialog left a window on screen"
    expect_dialog_gone "the open dialog"
    wait_for_new_playback $((frames + 1))
    expect_picture playing "opened"

    # The very next click after the dialog: Pause, 48 x 25 at 80,8.
    xdotool mousemove $((X + 104)) $((Y + 20)) click 1
    sleep 0.2
    expect_picture paused "paused by a click"

    # The click left the focus on Pause, so Space resumes.
    xdotool key space
    sleep 0.2
    expect_picture playing "resumed by Space"

    # Opened again from the keyboard; the focus goes back to Pause, where it was.
    xdotool key ctrl+o
    type_into_open_dialog "$pid" "$work/clip.qmz" || fail "$session: Ctrl+O opened no dialog"
    expect_dialog_gone "the dialog opened by Ctrl+O"
    wait_for_new_playback "${last_shown:-$((frames + 1))}"
    xdotool key space
    sleep 0.2
    expect_picture paused "paused by Space after the dialog"
    xdotool key space

    # The rest of the clip, then up to 30 s more for a slow machine.
    local ended='' deadline=$((SECONDS + frames * 78 / 1000 + 30))
    while ((SECONDS < deadline)); do
        import -window root "$work/ended.png"
        if "$check" black "$work/ended.png" "$X" $((Y + panel)) $((256 * zoom)) $((height * zoom)) \
            >/dev/null 2>&1; then
            ended=yes
            break
        fi
        sleep 0.5
    done
    [[ -n $ended ]] || fail "$session: the picture did not turn black after the end of the file"
    kill -0 "$pid" || fail "$session: the player stopped running after the end of the file"
    stop_session
}

use_x11_and_own_settings "$work"

session="no window manager"
start_xvfb 1024x768x24 "$work"
play_session

session="openbox"
start_xvfb 1024x768x24 "$work"
start_openbox "$work"
play_session

exit_if_failed
echo "play_test: passed"
