#!/usr/bin/env bash
# CPU time per displayed frame of other players playing the same QMZ clip as qmzplayer, each in a
# real X window on the same Xvfb display, one after another, in rounds:
#
#   qmzplayer  the player, given the clip on its command line (its window at its starting zoom)
#   gst-play   gst-play-1.0 with the GStreamer plugin from the build (playbin, videoconvert and
#              whatever video sink autovideosink picks on the display; the picture at 256 x 192)
#   cvlc       cvlc with the VLC module from the build (its default X11 output, the picture at
#              256 x 192); VLC will not run as root, so under root it runs as user nobody
#
#   players_cpu.sh BUILD_DIR [SECONDS] [ROUNDS]      (10-s windows, 3 rounds unless given)
#
# BUILD_DIR holds ui/qmzplayer, tools/qmzmake, plugins/gstreamer/libgstqmz.so and
# plugins/vlc/libqmz_plugin.so. Each player is
# one line of `players` below (a name, then the command, with $clip for the file), so another
# player is measured by adding its line. The clip is a 3,000-frame test card of 192 rows.
# Measured as cpu_side_by_side.sh measures (bench/cpu_measure.sh): after a 2-s warm-up, the
# process's CPU over a SECONDS-long window divided by the frames due in it, and the X server's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/support/x11_driver.sh
source "$here/../tests/support/x11_driver.sh"
# shellcheck source=cpu_measure.sh
source "$here/cpu_measure.sh"

build=$(realpath "${1:?usage: $0 BUILD_DIR [SECONDS] [ROUNDS]}")
seconds=${2:-10}
rounds=${3:-3}
tick_ms=78
work=$(mktemp -d)
chmod 755 "$work" # cvlc may run as another user
xvfb_pid=
app_pid=
trap 'end_x11_session "$work"' EXIT
clip=$work/clip.qmz

as_user=
if [[ $(id -u) -eq 0 ]]; then as_user="runuser -u nobody --"; fi
mkdir "$work/vlc-home"
chmod 777 "$work/vlc-home"

# name|command: one line per player.
players=(
    "qmzplayer|$build/ui/qmzplayer $clip"
    "gst-play|gst-play-1.0 --no-interactive $clip"
    "cvlc|$as_user env HOME=$work/vlc-home VLC_PLUGIN_PATH=$build/plugins/vlc cvlc --quiet --no-audio --no-video-title-show $clip"
)

frames=$(((seconds + 10) * 1000 / tick_ms))
frames=$((frames > 3000 ? frames : 3000))
"$build/tools/qmzmake" --pattern testcard --height 192 --frames "$frames" "$clip" >/dev/null

start_xvfb 1280x1024x24 "$work"
use_x11_and_own_settings "$work"
# The plugin from the build, with a registry of its own so no stale cache is read.
export GST_PLUGIN_PATH=$build/plugins/gstreamer GST_REGISTRY=$work/registry.bin

declare -A app x
echo "players_cpu: 256x192 clip, ${seconds}-s windows after a warm-up, $rounds rounds," \
    "one frame per $tick_ms ms, under Xvfb; figures are us of CPU per displayed frame"
for round in $(seq "$rounds"); do
    for line in "${players[@]}"; do
        name=${line%%|*}
        # shellcheck disable=SC2086 # the command is words
        ${line#*|} >/dev/null 2>&1 &
        launcher=$!
        sleep 2 # warm-up: start-up and the first frames are not counted
        # A launcher (runuser) stays as the parent: measure the player itself.
        app_pid=$(pgrep -n -P "$launcher" || echo "$launcher")
        measure_window
        kill "$app_pid" 2>/dev/null || true
        wait "$launcher" 2>/dev/null || true
        app_pid=
        app[$name/$round]=$app_us
        x[$name/$round]=$x_us
        printf '  round %d %-10s %8.1f us   X server %8.1f us\n' "$round" "$name" "$app_us" "$x_us"
    done
done

echo
echo "per player, over $rounds rounds (us of CPU per frame), and its ratio to qmzplayer:"
for line in "${players[@]}"; do
    name=${line%%|*}
    a=() s=() r=()
    for round in $(seq "$rounds"); do
        a+=("${app[$name/$round]}") s+=("${x[$name/$round]}")
        r+=("$(awk -v a="${app[$name/$round]}" -v xa="${x[$name/$round]}" \
            -v q="${app[qmzplayer/$round]}" -v xq="${x[qmzplayer/$round]}" \
            'BEGIN { printf "%.3f", (a + xa) / (q + xq) }')")
    done
    printf '  %-10s program %s   X server %s   (program + X) / qmzplayer\x27s %s\n' "$name" \
        "$(summary "${a[@]}")" "$(summary "${s[@]}")" "$(summary "${r[@]}")"
done
