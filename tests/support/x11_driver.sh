# Shell functions for driving the real qmzplayer in an X session with xdotool, as a person would;
# sourced by the end-to-end test and by the benchmarks that need a real window.

# Starts Xvfb on a free display with the given screen size, waits until it takes clients and
# exports DISPLAY; sets xvfb_pid. Needs a folder for its scratch file.
start_xvfb() { # SCREEN (e.g. 1024x768x24) WORKDIR
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$2/display" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$2/display" ] && break
        sleep 0.05
    done
    if [ ! -s "$2/display" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    DISPLAY=":$(head -1 "$2/display")"
    export DISPLAY
}

# Waits for the player's window to show, then sets X and Y to its client area's top left.
player_window_position() {
    local wid
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Quimzel player" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$wid")"
}

# Clicks "Open QMZ..." in the window at X,Y of process PID, types PATH into the file dialog and
# accepts it.
open_through_dialog() { # PID X Y PATH
    # "Open QMZ..." is 72 x 25 at 8,8 of the window.
    xdotool mousemove $(($2 + 44)) $(($3 + 20)) click 1
    for _ in $(seq 100); do
        [ "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l)" -ge 2 ] && break
        sleep 0.1
    done
    sleep 0.5
    xdotool type --delay 5 "$4"
    sleep 0.5
    xdotool key Escape # closes the name completer's list, not the dialog
    sleep 0.2
    xdotool key Return
}
