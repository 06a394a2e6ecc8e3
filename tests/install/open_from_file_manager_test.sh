#!/usr/bin/env bash
# Installs a build tree into a scratch root as the package would (prefix /usr), refreshes the
# caches Debian's triggers refresh, and then, with XDG_DATA_DIRS pointing into that root, opens a
# .qmz file the way file managers do: `xdg-mime query default` must name the player's entry, and
# `gio open FILE.qmz` must start the installed player on that file under a virtual X display, its
# window playing the file's frames (checked pixel by pixel against the file). Then the same with
# xdg-open on a desktop that is neither GNOME nor KDE, where xdg-utils takes the file's type from
# `mimetype` (File::MimeInfo, which the package recommends).
#
#   open_from_file_manager_test.sh CMAKE BUILD_DIR QMZMAKE SCREEN_CHECK
set -euo pipefail

if [[ $# -ne 4 || ! -x $3 || ! -x $4 ]]; then
    echo "usage: $0 CMAKE BUILD_DIR QMZMAKE SCREEN_CHECK" >&2
    exit 2
fi
cmake=$1 build=$2 qmzmake=$3 check=$4
support=$(cd "$(dirname "$0")/../support" && pwd)
source "$support/checks.sh"
source "$support/x11_driver.sh"
# shellcheck source=../support/install_root.sh
source "$support/install_root.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/open_from_file_manager_test.XXXXXX")
# Whatever the programs run here leave in the temporary folder (lintian leaves its caches)
# goes with the test's own folder.
export TMPDIR=$work
xvfb_pid='' app_pid=''
trap 'end_x11_session "$work"' EXIT
# Under set -e a failing command would end the test without a word.
trap 'echo "FAIL: command at line $LINENO exited $?" >&2' ERR
die() {
    echo "FAIL: $*" >&2
    exit 1
}

install_into_root "$cmake" "$build" "$work"
update-desktop-database "$share/applications" >"$work/caches.log" 2>&1 ||
    die "update-desktop-database: $(cat "$work/caches.log")"

# A user with no settings of their own and no desktop environment to ask: the installed tree,
# then the system's, is all there is to go by.
mkdir -p "$work/home" "$work/config" "$work/files"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY QT_QPA_PLATFORM
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_CONFIG_DIRS=$work/config XDG_DATA_DIRS=$share:/usr/share
export PATH=$root/usr/bin:$PATH
# GIO would otherwise look for a session bus's file system services.
export GIO_USE_VFS=local

clip=$work/files/clip.qmz
"$qmzmake" --pattern random --height 40 --frames 400 "$clip" >/dev/null

# What GIO (and so file managers) take the file for: from the installed *.qmz pattern.
got=$(gio info -a standard::content-type "$clip" 2>&1 | sed -n 's/^ *standard::content-type: //p')
[[ $got == video/x-qmz ]] || fail "gio takes $clip for '$got', expected video/x-qmz"
got=$(xdg-mime query default video/x-qmz 2>&1) || true
[[ $got == qmzplayer.desktop ]] ||
    fail "xdg-mime query default video/x-qmz gives '$got', expected qmzplayer.desktop"

# What xdg-utils takes it for on a desktop it does not know ("generic").
got=$(xdg-mime query filetype "$clip" 2>&1) || true
[[ $got == video/x-qmz* ]] || fail "xdg-mime query filetype gives '$got', expected video/x-qmz"

start_xvfb 1024x768x24 "$work"

# The picture sits below the 65-pixel panel, at zoom 2, of the window at X,Y.
shown_frame() { # prints the number of the frame on screen, or nothing
    import -window root "$work/shot.png"
    "$check" frame "$work/shot.png" "$X" $((Y + 65)) 2 "$clip" 2>/dev/null |
        sed -n 's/^screen_check: the picture is frame \([0-9]*\) of .*/\1/p'
}

# Runs OPENER on the file: the installed player must start, handed the file alone, and play it:
# two shots must show two different frames of the file, not just its first. Then closes it.
open_with() { # OPENER...
    local opener="$*" opener_pid status wid first='' later=''
    # xdg-open, on a desktop it does not know, waits for the program it started to end.
    "$@" "$clip" >"$work/open.log" 2>&1 &
    opener_pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name "Quimzel player" 2>/dev/null |
        head -1) || true
    [[ -n $wid ]] || die "no player window within 20 s of $opener: $(cat "$work/open.log")"
    app_pid=$(xdotool getwindowpid "$wid")

    [[ $(readlink "/proc/$app_pid/exe") == "$root/usr/bin/qmzplayer" ]] ||
        fail "$opener: the window belongs to $(readlink "/proc/$app_pid/exe"), not the installed player"
    mapfile -d '' argv <"/proc/$app_pid/cmdline"
    [[ ${#argv[@]} -eq 2 && ${argv[1]} == "$clip" ]] ||
        fail "$opener: the player was started as '${argv[*]}', expected 'qmzplayer $clip'"

    eval "$(xdotool getwindowgeometry --shell "$wid")"
    for _ in $(seq 100); do
        first=$(shown_frame)
        [[ -n $first ]] && break
        sleep 0.1
    done
    [[ -n $first ]] || die "$opener: no frame of $clip shows in the window"
    for _ in $(seq 100); do
        later=$(shown_frame)
        [[ -n $later && $later != "$first" ]] && break
        sleep 0.1
    done
    [[ -n $later && $later -gt $first ]] ||
        fail "$opener: the window showed frame $first, then '${later:-no frame}': playback does not advance"
    echo "$opener: played frames $first then $later"

    # Closed as a person would, so that the player ends well: xdg-open would take a failure for
    # a reason to try another program.
    xdotool key ctrl+q
    status=0
    timeout 20 tail --pid="$opener_pid" -f /dev/null || die "$opener did not return after Ctrl+Q"
    wait "$opener_pid" || status=$?
    [[ $status -eq 0 ]] || fail "$opener exited $status: $(cat "$work/open.log")"
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "Quimzel player" >/dev/null 2>&1 || break
        sleep 0.1
    done
    # Started by gio, which has gone, the player is nobody's child: ended, it may stay a zombie.
    [[ ! -e /proc/$app_pid || $(awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null) == Z ]] ||
        die "$opener: the player did not close on Ctrl+Q"
    app_pid=''
}

open_with gio open
# With no desktop it knows (none is named here), xdg-open takes its generic route, as under a
# bare window manager.
open_with xdg-open

exit_if_failed
echo "open_from_file_manager_test: xdg-mime names qmzplayer.desktop and video/x-qmz"
