# Shell functions for the tests that drive the real qmzplayer.exe under wine on a virtual X
# display, as a person would (xdotool), reading the window back exactly with qmzprobe.exe and
# checking its picture with qmzshot.exe against the file. Sourced by the tests after they set
#   build    the Windows build folder (holds the prefix)
#   player probe shot qmzmake   the programs
# Everything a test makes stays in a folder of its own in the build folder; nothing goes to /tmp
# but the display's and wine's sockets, which go with the session.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine_session.sh
source "$here/wine_session.sh"
# shellcheck source=../support/x11_driver.sh
source "$here/../support/x11_driver.sh"
# shellcheck source=../support/checks.sh
source "$here/../support/checks.sh"

# Makes the test's folder and sets the traps that end everything the session starts, also when
# the test is interrupted.
begin_session() { # NAME
    # The programs run from the test's folder.
    build=$(realpath "$build") player=$(realpath "$player") probe=$(realpath "$probe")
    shot=$(realpath "$shot") qmzmake=$(realpath "$qmzmake")
    work=$build/wine-tests/$1
    rm -rf -- "$work"
    mkdir -p -- "$work"
    xvfb_pid='' wm_pid='' app_pid=''
    trap end_session EXIT
    trap 'echo "stopped by SIGTERM" >&2; exit 143' TERM
    trap 'echo "stopped by SIGINT" >&2; exit 130' INT
    trap 'echo "stopped by SIGHUP" >&2; exit 129' HUP
    # Under set -e a failing command would end the test without a word, inside a function too.
    set -E
    trap 'echo "FAIL: command at line $LINENO exited $?" >&2' ERR
    use_wine_prefix "$build"
    # A run cut short (ctest's time limit kills without a trap) may have left the server running.
    stop_wineserver
}

end_session() {
    stop_wineserver
    local p
    for p in "${wm_pid:-}" "${xvfb_pid:-}"; do
        if [[ -n $p ]]; then kill "$p" 2>/dev/null || true; fi
    done
    wm_pid='' xvfb_pid=''
    rm -rf -- "${work:?}"
}

# Starts a display (1280 x 1024 unless SCREEN says) with a window manager, and this prefix's
# server, with the prefix's DPI set first (every test sets it, so one that was cut short at 192
# cannot leave the next at 192).
# The DPI is written, then the server is started again: wine's desktop process, which the first
# program starts, answers for the monitor's DPI and reads it once, so it must start after the
# change.
# The window manager: Windows always has one, and without one a window whose dialog has closed
# under wine holds no keyboard focus at all (it stays with the dialog that is gone).
start_display() { # DPI [SCREEN]
    start_xvfb "${2:-1280x1024x24}" "$work"
    start_openbox "$work"
    start_wineserver
    run_windows reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
    if [[ $status -ne 0 ]]; then
        echo "cannot set the DPI: $(cat "$work/err")" >&2
        return 1
    fi
    stop_wineserver
    start_wineserver
}

# Runs qmzprobe.exe; its result is in $reply (and its exit code the function's).
probe() { # QUERY ARGS...
    run_windows "$probe" "$@"
    reply=$(<"$work/out")
    return "$status"
}

# What a probe that failed said besides its reply: its exit code, when it is not the probe's own
# "not there", and whatever it or wine wrote on stderr. Empty when there is nothing more to say.
probe_trouble() {
    local trouble=''
    if [[ $status -ne 1 ]]; then trouble="qmzprobe exited $status"; fi
    if [[ -s $work/err ]]; then trouble="${trouble:+$trouble; }stderr: $(<"$work/err")"; fi
    if [[ -n $trouble ]]; then printf ' (%s)' "$trouble"; fi
}

# Runs qmzprobe.exe's wait and fails the check with WHAT if the window never shows VALUE.
expect() { # MS VALUE WHAT QUERY ARGS...
    local ms=$1 value=$2 what=$3
    shift 3
    probe wait "$ms" "$value" "$@" || fail "$what: '$reply', not '$value'$(probe_trouble)"
}

# Starts the player (or $program when set) with ARGS from the test's folder and waits until its
# window shows.
start_player() { # ARGS...
    (cd "$work" && exec "$wine" "${program:-$player}" "$@" </dev/null >"$work/player.out" 2>"$work/player.err") &
    app_pid=$!
    if ! probe wait 20000 shown window; then
        echo "the player's window did not show: $(cat "$work/player.err")" >&2
        return 1
    fi
}

# Ends the player and everything else on the server, and starts the server again for the next.
restart_server() {
    stop_wineserver
    app_pid=''
    start_wineserver
}

# Sets X Y W H to control NAME's client area on the screen.
locate() { # NAME
    probe screen "$1" || {
        echo "no control $1" >&2
        return 1
    }
    read -r X Y W H <<<"$reply"
}

# Two presses on one spot within the double-click time are a double click, and an EDIT takes that
# as "select a word", not as a press that gives it the keyboard. A person who clicks a field again
# after leaving it makes a single click; so a click here on the spot of the one before comes only
# once the double-click time has passed since it. The prefix keeps wine's default, Windows' own.
double_click_ms=500
last_click=''  # "X Y MILLISECONDS" of the last click

# Clicks the middle of control NAME.
click() { # NAME
    locate "$1"
    local x=$((X + W / 2)) y=$((Y + H / 2)) last_x last_y at since
    if [[ -n $last_click ]]; then
        read -r last_x last_y at <<<"$last_click"
        since=$(($(date +%s%3N) - at))
        if ((last_x == x && last_y == y && since <= double_click_ms)); then
            sleep "$(printf '0.%03d' $((double_click_ms + 1 - since)))"
        fi
    fi
    xdotool mousemove "$x" "$y" click 1
    last_click="$x $y $(date +%s%3N)"
}

# Clicks control NAME and waits until it has the keyboard focus, so that keys pressed next reach
# it and not the control that had the focus before.
click_into() { # NAME
    click "$1"
    expect 3000 "$1" "the focus after a click on $1" focus
}

# Drops FILES on the middle of control NAME as a Linux file manager does: a drag from another X
# client (xdnd_drop.py), which wine turns into WM_DROPFILES for a window that takes files. Sets
# reply to what the drag's source was told ("dropped ACTION on window ID", or "refused") and
# status to its exit code (0 dropped, 3 refused). Debian's own python3, which has python3-xlib,
# whatever python3 comes first in PATH.
drop_on() { # NAME FILES...
    locate "$1"
    shift
    set +e
    /usr/bin/python3 "$here/xdnd_drop.py" $((X + W / 2)) $((Y + H / 2)) "$@" >"$work/drop" 2>&1
    status=$?
    set -e
    reply=$(<"$work/drop")
    reply=${reply#xdnd_drop: }
}

# Fails WHAT unless the last drop_on went to the player's main window and was taken there.
expect_dropped_on_window() { # WHAT
    local main
    main=$(xdotool search --name '^Quimzel player$' | head -1)
    [[ $status -eq 0 && $reply == "dropped "*" on window $main" ]] ||
        fail "$1: the drag's source was told '$reply' (exit $status), not a drop on window $main"
}

# Takes a screenshot of the whole display as $work/NAME.ppm.
screenshot() { # NAME
    import -window root -depth 8 "$work/$1.ppm"
}

# Checks that the picture shows one of FILE's frames (records FIRST.. COUNT when given) in blocks
# of BLOCK device pixels; sets shown_frame to its number and adds to pixels_compared.
pixels_compared=0
expect_frame() { # WHAT BLOCK FILE [FIRST COUNT]
    local what=$1 block=$2 file=$3
    shift 3
    locate Image1
    screenshot frame
    run_windows "$shot" frame frame.ppm "$X" "$Y" "$block" "$(windows_path "$file")" "$@"
    shown_frame=$(sed -n 's/^qmzshot: the picture is frame \([0-9]*\) .*/\1/p' "$work/out")
    if [[ -z $shown_frame ]]; then
        fail "$what: $(cat "$work/out" "$work/err")"
        cp "$work/frame.ppm" "$build/wine-tests/failed-$what.ppm" 2>/dev/null || true
        return 0
    fi
    pixels_compared=$((pixels_compared + $(sed -n 's/.*(\([0-9]*\) pixels compared).*/\1/p' "$work/out")))
}

# Checks that the picture, W x H device pixels, is black.
expect_black() { # WHAT WIDTH HEIGHT
    locate Image1
    screenshot black
    run_windows "$shot" black black.ppm "$X" "$Y" "$2" "$3"
    if [[ $status -ne 0 ]]; then
        fail "$1: $(cat "$work/out" "$work/err")"
        return 0
    fi
    pixels_compared=$((pixels_compared + $(sed -n 's/.*(\([0-9]*\) pixels compared).*/\1/p' "$work/out")))
}

# Waits up to 2 s for the picture to turn black (the end of a file shows at the tick after its
# last frame), then checks it as expect_black does.
wait_for_black() { # WHAT WIDTH HEIGHT
    for _ in $(seq 20); do
        locate Image1
        screenshot black
        run_windows "$shot" black black.ppm "$X" "$Y" "$2" "$3"
        [[ $status -eq 0 ]] && break
        sleep 0.1
    done
    expect_black "$@"
}

# Makes a sample with qmzmake.exe: FILE (in the test's folder) with OPTIONS.
make_sample() { # FILE OPTIONS...
    local file=$1
    shift
    run_windows "$qmzmake" "$@" "$file"
    [[ $status -eq 0 ]] || {
        echo "qmzmake.exe failed: $(cat "$work/err")" >&2
        return 1
    }
}

# The frame counter's text for frame N of COUNT.
counter() { # N COUNT
    printf 'Frame: %s/%s' "$1" "$2"
}

# The frame the counter shows now.
counter_frame() {
    probe text Label1
    local shown=${reply#Frame: }
    printf '%s' "${shown%%/*}"
}

# Fails WHAT unless the counter moves on within 3 s (or, with "stands", stays for 0.7 s).
expect_counter() { # moves|stands WHAT
    probe text Label1
    local before=$reply
    if [[ $1 == moves ]]; then
        probe wait-not 3000 "$before" text Label1 || fail "$2: the counter stood at '$before'"
    else
        start_sampling Label1 700
        finish_sampling
        [[ $(wc -l <"$work/sample") -eq 1 ]] ||
            fail "$2: the counter moved: $(cut -f2 "$work/sample" | tr '\n' ' ')"
    fi
}

# Opens FILE through the open dialog, as a person does: "Open QMZ...", the name typed into the
# dialog's name field, Return. Names xdotool cannot type go in through the dialog's own field
# (qmzprobe set-name), then Return.
open_through_dialog_typed() { # WINDOWS-NAME
    click btnOpenQMZ
    probe wait 10000 open dialog || fail "the open dialog did not show: '$reply'$(probe_trouble)"
    # The field holds the last name; a person selects it and types over it.
    xdotool key End shift+Home
    xdotool type --delay 5 "$1"
    xdotool key Return
    expect_dialog_closed
}

# Fails unless the open dialog closes, saying what the error box says if one took its place.
expect_dialog_closed() {
    probe wait 10000 none dialog && return 0
    if [[ $reply == error ]] && probe errorbox; then
        fail "the open dialog gave way to an error box: $reply"
        xdotool key Return
    else
        fail "the open dialog did not close: '$reply'"
    fi
}

open_through_dialog_set() { # WINDOWS-NAME
    click btnOpenQMZ
    probe wait 10000 open dialog || fail "the open dialog did not show: '$reply'$(probe_trouble)"
    probe set-name "$1" || fail "the dialog's name field was not there"
    xdotool key Return
    expect_dialog_closed
}

# Starts watching control NAME's text for MS milliseconds in the background, and returns once the
# watch has begun, so that what the test does next is seen whole.
start_sampling() { # NAME MS
    sampled=$1
    (cd "$work" && exec "$wine" "$probe" sample "$1" "$2" </dev/null >"$work/sample.raw" 2>/dev/null) &
    sampler_pid=$!
    for _ in $(seq 200); do
        [[ -s $work/sample.raw ]] && return 0
        sleep 0.05
    done
    fail "watching $1 did not start"
}

# Waits for the watch to end (the probe's own time limit ends it) and puts its lines, "MS<tab>TEXT",
# in $work/sample.
finish_sampling() {
    wait "$sampler_pid" || true
    tr -d '\r' <"$work/sample.raw" >"$work/sample"
}

# The frame numbers the counter showed while watched, one a line; with "late", also "late" where
# the watch looked too late to have seen every change.
sampled_frames() { # [late]
    if [[ ${1:-} == late ]]; then
        sed -n 's/^[0-9.]*\tFrame: \([0-9]*\)\/.*/\1/p; s/^[0-9.]*\t(late look)$/late/p' \
            "$work/sample"
    else
        sed -n 's/^[0-9.]*\tFrame: \([0-9]*\)\/.*/\1/p' "$work/sample"
    fi
}

# Fails WHAT unless the watched counter went up by exactly one at every change after the first
# (the first is what the test's action changed): no tick skipped a frame, none showed one twice.
# Across a late look of the watch a larger step proves nothing, but never a step back.
expect_steps_of_one() { # WHAT
    local previous='' frame late=''
    while read -r frame; do
        if [[ $frame == late ]]; then
            late=yes
            continue
        fi
        if [[ -n $previous && $frame -ne $((previous + 1)) ]] &&
            [[ -z $late || $frame -le $previous ]]; then
            fail "$1: the counter went from $previous to $frame"
            return 0
        fi
        previous=$frame late=''
    done < <(sampled_frames late | tail -n +2)
}

# Prints each of VALUES times SCALE, a "-" as it is.
scaled() { # SCALE VALUES...
    local scale=$1 value out=()
    shift
    for value in "$@"; do
        if [[ $value == - ]]; then out+=(-); else out+=($((value * scale))); fi
    done
    echo "${out[*]}"
}

# The controls whose places the design fixes (player/window_layout.h, which the probe reads).
designed_controls="Panel1 btnOpenQMZ btnPause btnStop Label1 Label2 Label3 sbSeek ScrollBox1"

# Fails WHAT unless each of CONTROLS (all the designed ones unless given) stands at its designed
# place and size times SCALE, a label at its place and sized to its text, and the zoom field's
# text and arrows together as the field.
check_layout() { # WHAT SCALE [CONTROLS]
    local what=$1 scale=$2 name want got
    for name in ${3:-$designed_controls}; do
        probe designed "$name"
        read -r -a want <<<"$(scaled "$scale" $reply)"
        probe place "$name" || {
            fail "$what: no control $name"
            continue
        }
        read -r -a got <<<"$reply"
        if [[ ${want[2]} == - ]]; then
            [[ "${got[0]} ${got[1]}" == "${want[0]} ${want[1]}" && ${got[2]} -gt 0 && ${got[3]} -gt 0 ]] ||
                fail "$what: $name is at ${got[*]}, designed at ${want[0]} ${want[1]}"
        else
            [[ ${got[*]} == "${want[*]}" ]] || fail "$what: $name is at ${got[*]}, designed ${want[*]}"
        fi
    done
    local edit arrows
    probe designed seZoom
    read -r -a want <<<"$(scaled "$scale" $reply)"
    probe place seZoom && read -r -a edit <<<"$reply"
    probe place seZoomUpDown && read -r -a arrows <<<"$reply"
    local right=$((arrows[0] + arrows[2] > edit[0] + edit[2] ? arrows[0] + arrows[2] : edit[0] + edit[2]))
    [[ "${edit[0]} ${edit[1]} $((right - edit[0])) ${edit[3]}" == "${want[*]}" ]] ||
        fail "$what: the zoom field is at ${edit[*]} with its arrows at ${arrows[*]}, designed ${want[*]}"
}
