# Shell functions for driving the real qmzplayer in an X session with xdotool, as a person would;
# sourced by the end-to-end test and by the benchmarks that need a real window.

# Starts Xvfb on a free display with the given screen size, waits until it takes clients and
# exports DISPLAY; sets xvfb_pid. Needs a folder for its scratch file.
# -noreset: by default the server resets when its last client leaves, and drops any client that
# connected in the same moment. Tests end one program and start the next (the player, then
# openbox) at just that moment, which failed now and then with "Failed to open the display".
start_xvfb() { # SCREEN (e.g. 1024x768x24) WORKDIR
    rm -f "$2/display" # a display started before must not be taken for this one
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$2/display" 2>/dev/null &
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

# For an EXIT trap: ends the program under test (app_pid) and the display (xvfb_pid), whichever
# were started, and removes WORKDIR.
end_x11_session() { # WORKDIR
    if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$1"
}

# For tests that start the player (pid), a window manager (wm_pid) and a display (xvfb_pid) one
# session after another: ends whichever of them are running.
stop_session() {
    local p
    for p in "${pid:-}" "${wm_pid:-}" "${xvfb_pid:-}"; do
        if [[ -n $p ]]; then kill "$p" 2>/dev/null || true; fi
    done
    pid='' wm_pid='' xvfb_pid=''
}

# For the player started from here on: X11 whatever the caller's environment names (the other
# window tests use offscreen), and its settings and runtime files in WORKDIR, not the user's home.
use_x11_and_own_settings() { # WORKDIR
    export QT_QPA_PLATFORM=xcb
    export XDG_RUNTIME_DIR="$1/runtime" XDG_CONFIG_HOME="$1/config"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# Starts the openbox window manager on DISPLAY and waits until it manages the screen; sets
# wm_pid. Its settings and session files stay in WORKDIR.
start_openbox() { # WORKDIR
    XDG_CONFIG_HOME="$1/wm-config" XDG_CACHE_HOME="$1/wm-cache" \
        openbox --sm-disable >"$1/openbox.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
    done
    echo "openbox did not start: $(cat "$1/openbox.log")" >&2
    return 1
}

# Waits for the player's window to show, then sets X and Y to its client area's top left and
# player_wid to its window. A window manager reparents the window into its frame, where
# xdotool's geometry is wrong; xwininfo's absolute place is right with or without one.
player_window_position() {
    player_wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Quimzel player" | head -1)
    local info
    info=$(xwininfo -id "$player_wid")
    X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
}

# How many windows of process PID are on screen (viewable): its main window, its dialogs and
# any popup list it shows.
viewable_windows() { # PID
    xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}

# Waits up to 10 s until process PID has COUNT windows on screen; fails, saying what is there,
# if it never does.
wait_for_windows() { # PID COUNT
    for _ in $(seq 100); do
        [ "$(viewable_windows "$1")" -eq "$2" ] && return 0
        sleep 0.1
    done
    echo "expected $2 window(s) of process $1 on screen, there are:" >&2
    local wid
    for wid in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        xwininfo -id "$wid" | sed -n 's/^xwininfo: //p; s/^ *\(Absolute\|Width\|Height\)/  \1/p' >&2
    done
    return 1
}

# Waits up to 10 s until the keyboard (the X input focus) is on a window of process PID whose
# title matches the extended regular expression TITLE; fails, saying where it is, if it never is.
wait_for_focus() { # PID TITLE
    local focus
    for _ in $(seq 200); do
        focus=$(xdotool getwindowfocus 2>/dev/null) &&
            xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | grep -q -x "$focus" &&
            return 0
        sleep 0.05
    done
    echo "the keyboard never reached a window '$2' of process $1; it is on $(xdotool getwindowfocus getwindowname 2>&1)" >&2
    return 1
}

# Waits up to 10 s until process PID shows a popup (an override-redirect window, as the file
# dialog's list of names that complete the typed one is).
wait_for_popup() { # PID
    local wid
    for _ in $(seq 200); do
        for wid in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
            xwininfo -id "$wid" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
        done
        sleep 0.05
    done
    echo "process $1 showed no completion list" >&2
    return 1
}

# Types NAME into the name field of process PID's open dialog once the dialog has the keyboard,
# and presses Return once the list of names completing it shows, as it does while a person types:
# NAME must be that of something that exists.
type_name_and_return() { # PID NAME
    wait_for_focus "$1" '^Open$' || return 1
    xdotool type --delay 5 "$2"
    wait_for_popup "$1" || return 1
    xdotool key Return
}

# Waits for the open dialog of process PID, types PATH into its name field, which has the
# focus, and presses Return, as a person would.
type_into_open_dialog() { # PID PATH
    wait_for_windows "$1" 2
    type_name_and_return "$1" "$2"
}

# Clicks "Open QMZ..." in the window at X,Y of process PID, types PATH into the file dialog and
# accepts it with Return; returns once only the player's window is left on screen.
open_through_dialog() { # PID X Y PATH
    # "Open QMZ..." is 72 x 25 at 8,8 of the window.
    xdotool mousemove $(($2 + 44)) $(($3 + 20)) click 1
    type_into_open_dialog "$1" "$4"
    wait_for_windows "$1" 1
}
