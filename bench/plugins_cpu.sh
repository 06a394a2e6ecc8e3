#!/usr/bin/env bash
# CPU time per frame of the GStreamer element and the VLC module beside each framework's own raw
# video path given the same frames, made raw by bench/qmz_to_raw, in one run:
#
#   GStreamer, as fast as it goes (fakesink sync=false), every path ending in the same BGRx:
#     qmzdec         filesrc ! qmzdec ! fakesink
#     rgb15+convert  the 15-bit frames: filesrc ! rawvideoparse format=rgb15 ! videoconvert !
#                    video/x-raw,format=BGRx ! fakesink
#     bgrx           the 32-bit frames qmzdec sends: filesrc ! rawvideoparse format=bgrx ! fakesink
#   VLC, cvlc playing each frame on its clock (sped up by --rate) into its dummy video output,
#   which takes RV32 (--dummy-chroma), so every path ends in the same RV32:
#     qmz module     the file through the module from the build
#     rawvid RV32    the 32-bit frames the module sends, through VLC's own rawvid reader
#     RV15+convert   the 15-bit frames through rawvid, converted to RV32 by VLC (its swscale)
#
#   plugins_cpu.sh BUILD_DIR [ROUNDS] [OTHER_BUILD_DIR]      (5 rounds unless given)
#
# BUILD_DIR holds tools/qmzmake, bench/qmz_to_raw, plugins/gstreamer/libgstqmz.so and
# plugins/vlc/libqmz_plugin.so. OTHER_BUILD_DIR, when given, is another build (an earlier one, say)
# whose element and module are measured in the same rounds as two more rows.
#
# How it is measured, the same way for every path: the user and system CPU time of the whole
# process (every thread, and its children) as getrusage reports it once it has ended, for a clip
# of SHORT and of LONG frames; the difference divided by LONG - SHORT is the CPU per frame with
# start-up and shut-down taken out. Each round runs every path once on each clip, so a machine
# whose speed drifts affects all of them alike; ratios are taken within a round and summarised as
# median and mean over the rounds. cvlc runs as user nobody when the script runs as root
# (tests/support/as_unprivileged.sh), as VLC will not run as root. The raw formats are named for a
# little-endian machine, where the words qmzdec and the module send are BGRx and RV32.
#
# Exit status 1 when, as the median over rounds, qmzdec costs more than 0.8 times rgb15+convert
# or the module more than 1.0 times rawvid RV32.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

build=$(realpath "${1:?usage: $0 BUILD_DIR [ROUNDS] [OTHER_BUILD_DIR]}")
rounds=${2:-5}
other=${3:+$(realpath "$3")}
short=100
long=2100
rate=20 # cvlc's clock at 20 times real time: 2,100 frames in about 8 s
height=192
gst_goal=0.8
vlc_goal=1.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # cvlc may run as another user
mkdir "$work/vlc-home"
chmod 777 "$work/vlc-home"

for frames in $short $long; do
    "$build/tools/qmzmake" --pattern testcard --height $height --frames "$frames" \
        "$work/$frames.qmz" >/dev/null
    "$build/bench/qmz_to_raw" "$work/$frames.qmz" "$work/$frames.rgb15" >/dev/null
    "$build/bench/qmz_to_raw" --rgb32 "$work/$frames.qmz" "$work/$frames.bgrx" >/dev/null
done
chmod 644 "$work"/*.qmz "$work"/*.rgb15 "$work"/*.bgrx

# Seconds of CPU of the command and everything it ran, its output thrown away; a command that
# fails stops the script, as its figure would mean nothing.
cpu_seconds() {
    python3 - "$@" <<'EOF'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{used.ru_utime + used.ru_stime:.6f}")
EOF
}

raw_caps="width=256 height=$height framerate=1000/78"
# The start of a command line running a build's element, in a registry of its own, or its module.
gst_of() { # BUILD
    echo "env GST_PLUGIN_PATH=$1/plugins/gstreamer GST_REGISTRY=$work/registry${1//\//_}.bin" \
        "gst-launch-1.0 -q"
}
vlc_of() { # BUILD
    echo "bash $here/../tests/support/as_unprivileged.sh $(command -v env) HOME=$work/vlc-home" \
        "VLC_PLUGIN_PATH=$1/plugins/vlc cvlc -I dummy --vout=dummy --aout=dummy --no-audio" \
        "--play-and-exit --rate=$rate --dummy-chroma=RV32"
}
rawvid="--demux=rawvid --rawvid-fps=1000/78 --rawvid-width=256 --rawvid-height=$height"
sink="fakesink sync=false"

# name|command, with @N@ for the clip's frame count: one line per path, in the table's order.
paths=(
    "qmzdec|$(gst_of "$build") filesrc location=$work/@N@.qmz ! qmzdec ! $sink"
    "rgb15+convert|$(gst_of "$build") filesrc location=$work/@N@.rgb15 ! rawvideoparse format=rgb15 $raw_caps ! videoconvert ! video/x-raw,format=BGRx ! $sink"
    "bgrx|$(gst_of "$build") filesrc location=$work/@N@.bgrx ! rawvideoparse format=bgrx $raw_caps ! $sink"
    "qmz module|$(vlc_of "$build") $work/@N@.qmz"
    "rawvid RV32|$(vlc_of "$build") $rawvid --rawvid-chroma=RV32 $work/@N@.bgrx"
    "RV15+convert|$(vlc_of "$build") $rawvid --rawvid-chroma=RV15 $work/@N@.rgb15"
)
if [[ -n $other ]]; then
    paths+=(
        "qmzdec, other|$(gst_of "$other") filesrc location=$work/@N@.qmz ! qmzdec ! $sink"
        "module, other|$(vlc_of "$other") $work/@N@.qmz"
    )
fi

run_path() { # LINE FRAMES
    local command=${1#*|}
    # shellcheck disable=SC2086 # the command is words
    cpu_seconds ${command//@N@/$2}
}

# A run of each path first, unmeasured: GStreamer builds each registry on its first run, and the
# rounds then read every file from the page cache.
for line in "${paths[@]}"; do
    run_path "$line" $short >/dev/null
    run_path "$line" $long >/dev/null
done

declare -A us
echo "plugins_cpu: 256x$height test card, $short- and $long-frame clips, $rounds rounds" \
    "($(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)); us of CPU per frame"
for round in $(seq "$rounds"); do
    for line in "${paths[@]}"; do
        name=${line%%|*}
        a=$(run_path "$line" $short)
        b=$(run_path "$line" $long)
        us[$name/$round]=$(awk -v a="$a" -v b="$b" -v f=$((long - short)) \
            'BEGIN { printf "%.1f", (b - a) * 1e6 / f }')
        printf '  round %d %-15s %8.1f us\n' "$round" "$name" "${us[$name/$round]}"
    done
done

# Median and mean of the numbers given.
summary() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1; s += $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %8.2f  mean %8.2f", m, s / NR }'; }
median() { summary "$@" | awk '{ print $2 }'; }

# Ratio of path $1 to path $2, round by round.
ratios() {
    for round in $(seq "$rounds"); do
        awk -v a="${us[$1/$round]}" -v b="${us[$2/$round]}" 'BEGIN { printf "%.3f\n", a / b }'
    done
}

echo
echo "per path, over $rounds rounds (us of CPU per frame), and its ratio to its framework's own:"
for line in "${paths[@]}"; do
    name=${line%%|*}
    case $name in
        qmzdec* | rgb15+convert | bgrx) base=rgb15+convert ;;
        *) base="rawvid RV32" ;;
    esac
    v=()
    for round in $(seq "$rounds"); do v+=("${us[$name/$round]}"); done
    # shellcheck disable=SC2046 # one ratio a word
    printf '  %-15s %s   / %-13s %s\n' "$name" "$(summary "${v[@]}")" "$base" \
        "$(summary $(ratios "$name" "$base"))"
done
# shellcheck disable=SC2046
printf '  %-15s %29s / %-13s %s\n' "qmzdec" "" "bgrx" "$(summary $(ratios qmzdec bgrx))"
# shellcheck disable=SC2046
printf '  %-15s %29s / %-13s %s\n' "qmz module" "" "RV15+convert" \
    "$(summary $(ratios "qmz module" "RV15+convert"))"

# shellcheck disable=SC2046
gst_ratio=$(median $(ratios qmzdec rgb15+convert))
# shellcheck disable=SC2046
vlc_ratio=$(median $(ratios "qmz module" "rawvid RV32"))
status=0
if awk -v r="$gst_ratio" -v g=$gst_goal 'BEGIN { exit !(r > g) }'; then
    echo "goal not met: qmzdec / rgb15+convert is $gst_ratio, above $gst_goal"
    status=1
fi
if awk -v r="$vlc_ratio" -v g=$vlc_goal 'BEGIN { exit !(r > g) }'; then
    echo "goal not met: qmz module / rawvid RV32 is $vlc_ratio, above $vlc_goal"
    status=1
fi
exit $status
