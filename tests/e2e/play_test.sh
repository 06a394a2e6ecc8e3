#!/usr/bin/env bash
# Plays a generated file in the real qmzplayer under a virtual X display, driven as a person
# would drive it: click "Open QMZ...", type the path, press Return, watch. Screenshots are checked
# pixel by pixel against the file: first a frame of it must show, then, after the end, black.
#
#   play_test.sh QMZPLAYER QMZMAKE SCREEN_CHECK
set -euo pipefail

player=$1 qmzmake=$2 check=$3
driver=$(cd "$(dirname "$0")/../support" && pwd)/x11_driver.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

height=120
frames=40 # about 3 s at 78 ms a frame
"$qmzmake" --pattern testcard --height $height --frames $frames "$work/clip.qmz" >/dev/null

cat >"$work/session.sh" <<SESSION
set -euo pipefail
source "$driver"
cd "$work"
"$player" &
pid=\$!
trap 'kill \$pid 2>/dev/null || true' EXIT

player_window_position
echo "window at \$X,\$Y"
open_through_dialog \$pid \$X \$Y "$work/clip.qmz"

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
