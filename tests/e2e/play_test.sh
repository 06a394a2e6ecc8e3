#!/usr/bin/env bash
# Plays a generated file in the real qmzplayer under a virtual X display, driven as a person
# would drive it: click "Open QMZ...", type the path, press Return, watch. Screenshots are checked
# pixel by pixel against the file: first a frame of it must show, then, after the end, black.
#
#   play_test.sh QMZPLAYER QMZMAKE SCREEN_CHECK
set -euo pipefail

player=$1 qmzmake=$2 check=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

height=120
frames=40 # about 3 s at 78 ms a frame
"$qmzmake" --pattern testcard --height $height --frames $frames "$work/clip.qmz" >/dev/null

cat >"$work/session.sh" <<SESSION
set -euo pipefail
cd "$work"
"$player" &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT

wid=\$(timeout 20 xdotool search --sync --onlyvisible --name "Quimzel player" | head -1)
eval "\$(xdotool getwindowgeometry --shell "\$wid")"
echo "window at \$X,\$Y"

# "Open QMZ..." is 72 x 25 at 8,8 of the window.
xdotool mousemove \$((X + 44)) \$((Y + 20)) click 1
for _ in \$(seq 100); do
    [ "\$(xdotool search --onlyvisible --pid \$pid 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
done
sleep 0.5
xdotool type --delay 5 "$work/clip.qmz"
sleep 0.5
xdotool key Escape # closes the name completer's list, not the dialog
sleep 0.2
xdotool key Return

# The picture sits below the 65-pixel panel, at zoom 2.
sleep 1
import -window root "$work/playing.png"
"$check" frame "$work/playing.png" \$X \$((Y + 65)) 2 "$work/clip.qmz"

sleep 4
import -window root "$work/ended.png"
"$check" black "$work/ended.png" \$X \$((Y + 65)) 512 $((height * 2))
kill -0 \$pid # still running after the end of the file
SESSION

xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/session.sh"
echo "play_test: passed"
