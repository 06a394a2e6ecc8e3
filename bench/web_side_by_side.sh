#!/usr/bin/env bash
# The web page beside the desktop player and the floor program, on the same clip in one run:
# CPU per displayed frame at zoom 2 (all of Chromium's processes over a SECONDS-long window, by
# process type), the page's weight and its times to ready and to the first frame, then
# cpu_side_by_side.sh for qmzplayer and the floor under Xvfb.
#
#   web_side_by_side.sh BUILD_DIR [SECONDS] [ROUNDS]      (10-s windows, 3 rounds unless given)
#
# BUILD_DIR is a native build made with the web page (QMZ_BUILD_WEB, the default): it holds
# web-page/web/qmzplayer.html and the programs cpu_side_by_side.sh needs. The page runs in
# headless Chromium and, with the same clip, in a Chromium window on the same kind of Xvfb
# display the desktop programs use, whose X server's CPU is then given as well.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/support/x11_driver.sh
source "$here/../tests/support/x11_driver.sh"

build=$(realpath "$1")
seconds=${2:-10}
rounds=${3:-3}
page=$build/web-page/web/qmzplayer.html
work=$(mktemp -d)
xvfb_pid=
trap 'end_x11_session "$work"' EXIT

# The clip cpu_side_by_side.sh plays: a 192-row test card of 3,000 frames.
"$build/tools/qmzmake" --pattern testcard --height 192 --frames 3000 "$work/clip.qmz" >/dev/null

echo "== the page in headless Chromium, zoom 2, ${seconds}-s windows"
for round in $(seq "$rounds"); do
    echo "-- round $round"
    node "$here/web_page_cpu.mjs" "$page" "$work/clip.qmz" "$seconds" 2
done

echo "== the page in a Chromium window under Xvfb, zoom 2"
start_xvfb 1280x1024x24 "$work"
for round in $(seq "$rounds"); do
    echo "-- round $round"
    XVFB_PID=$xvfb_pid HEADFUL=1 node "$here/web_page_cpu.mjs" "$page" "$work/clip.qmz" "$seconds" 2
done
kill "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

echo "== the desktop player and the floor (cpu_side_by_side.sh)"
PROGRAMS="qmzplayer floor" bash "$here/cpu_side_by_side.sh" "$build" "$seconds" "$rounds" || true
