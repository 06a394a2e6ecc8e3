#!/usr/bin/env bash
# Starts the real program on a virtual X display and checks what a desktop reads off its window:
# the window class, which docks and launchers match against the desktop entry's StartupWMClass to
# tie the window to its launcher, and the icon built into the program, at every drawn size.
#
#   window_identity_test.sh QMZPLAYER DESKTOP_FILE
set -euo pipefail

if [[ $# -ne 2 || ! -x $1 || ! -f $2 ]]; then
    echo "usage: $0 QMZPLAYER DESKTOP_FILE" >&2
    exit 2
fi
player=$1 desktop=$2
source "$(cd "$(dirname "$0")/../support" && pwd)/x11_driver.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/window_identity_test.XXXXXX")
# Whatever the programs run here leave in the temporary folder (lintian leaves its caches)
# goes with the test's own folder.
export TMPDIR=$work
xvfb_pid='' app_pid=''
trap 'end_x11_session "$work"' EXIT
# Under set -e a failing command would end the test without a word.
trap 'echo "FAIL: command at line $LINENO exited $?" >&2' ERR

source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

start_xvfb 640x480x24 "$work"
# X11 whatever the caller's session is, so the window is one xprop can read.
QT_QPA_PLATFORM=xcb "$player" >"$work/player.log" 2>&1 &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -1) ||
    true
if [[ -z $wid ]]; then
    echo "FAIL: no window from $player within 20 s: $(cat "$work/player.log")" >&2
    exit 1
fi

# WM_CLASS(STRING) = "instance", "class"
wm_class=$(xprop -id "$wid" WM_CLASS)
class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$wm_class")
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[[ -n $class && $class == "$startup_class" ]] ||
    fail "window class is '$class' ($wm_class), the desktop entry's StartupWMClass '$startup_class'"

# xprop stops reading long properties early by default, before the largest icon.
xprop -len 16777216 -id "$wid" _NET_WM_ICON >"$work/icon.txt"
sizes=$({ grep -a -o 'Icon ([0-9]* x [0-9]*)' "$work/icon.txt" || true; } |
    sed 's/Icon (\(.*\) x \(.*\))/\1x\2/' | sort -n -u | paste -s -d ' ')
expected="16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256"
[[ $sizes == "$expected" ]] || fail "window icon sizes are '$sizes', expected $expected"

exit_if_failed
echo "window_identity_test: class '$class', icon sizes $sizes"
