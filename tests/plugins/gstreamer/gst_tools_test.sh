#!/usr/bin/env bash
# The plugin through GStreamer's own command-line tools, as a person would try it: gst-inspect-1.0
# lists it, gst-discoverer-1.0 reports a clip's length and picture and leaves PNG, MP4 and GIF to
# their own types, gst-launch-1.0 plays a file, the same file from a pipe, and refuses a file
# with the open check's reason, and the leak tracer finds nothing left behind.
# Usage: gst_tools_test.sh PATH/TO/libgstqmz.so PATH/TO/qmzmake asan|none
set -euo pipefail
plugin=${1:?usage: $0 PLUGIN QMZMAKE asan|none}
qmzmake=${2:?usage: $0 PLUGIN QMZMAKE asan|none}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A registry of our own, so no cache from another build is read.
export GST_REGISTRY=$work/registry.bin GST_PLUGIN_PATH=$(dirname "$plugin")
if [[ ${3:-none} == asan ]]; then
    # The tools are not built with the sanitizers the plugin is; their runtimes must come first.
    LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
    export LD_PRELOAD ASAN_OPTIONS=detect_leaks=0
fi

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts a failure
    if "${@:2}"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failures=$((failures + 1))
    fi
}
contains() { grep -qF -- "$2" <<<"$1"; }
lacks() { ! grep -qF -- "$2" <<<"$1"; }

"$qmzmake" --pattern testcard --height 192 --frames 40 card.qmz >/dev/null

inspect=$(gst-inspect-1.0 "$plugin")
check "gst-inspect-1.0 lists the element" contains "$inspect" "qmzdec: QMZ video decoder"
check "gst-inspect-1.0 lists the typefinder" contains "$inspect" "video/x-qmz: qmz"

found=$(gst-discoverer-1.0 card.qmz)
check "gst-discoverer-1.0 reports 40 x 78 ms" contains "$found" "Duration: 0:00:03.120000000"
check "gst-discoverer-1.0 reports a seekable file" contains "$found" "Seekable: yes"
check "gst-discoverer-1.0 reports the width" contains "$found" "Width: 256"
check "gst-discoverer-1.0 reports the height" contains "$found" "Height: 192"

# Files with real signatures keep their own types even under a .qmz name.
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240 -frames:v 1 -y picture.png
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 20 -pix_fmt yuv420p \
    -y movie.mp4
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -frames:v 10 -y animation.gif
declare -A own_type=([picture.png]=image/png [movie.mp4]=video/quicktime
    [animation.gif]=image/gif)
for file in picture.png movie.mp4 animation.gif; do
    cp "$file" "$file.qmz"
    for name in "$file" "$file.qmz"; do
        typed=$(gst-typefind-1.0 "$name")
        check "$name is typed ${own_type[$file]}" contains "$typed" "$name - ${own_type[$file]}"
        check "$name is not typed QMZ" lacks "$typed" "video/x-qmz"
        discovered=$(gst-discoverer-1.0 "$name" 2>&1 || true)
        check "gst-discoverer-1.0 does not take $name for QMZ" lacks "$discovered" "video/x-qmz"
    done
done
check "gst-discoverer-1.0 shows the PNG as a PNG" \
    contains "$(gst-discoverer-1.0 picture.png.qmz)" "video(image) #0: PNG"

# The same frames from the file (pull mode) and from a pipe (push mode).
frame_bytes=$((256 * 192 * 3))
gst-launch-1.0 -q filesrc location=card.qmz ! decodebin ! videoconvert ! \
    video/x-raw,format=RGB ! filesink location=pulled.rgb
cat card.qmz | gst-launch-1.0 -q fdsrc fd=0 ! qmzdec ! videoconvert ! \
    video/x-raw,format=RGB ! filesink location=pushed.rgb
check "every record comes out of decodebin" test "$(stat -c %s pulled.rgb)" -eq $((40 * frame_bytes))
check "a pipe gives the same frames as the file" cmp -s pulled.rgb pushed.rgb
# decodebin types a pipe by the header's bytes alone.
cat card.qmz | gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! videoconvert ! \
    video/x-raw,format=RGB ! filesink location=typed.rgb
check "decodebin on a pipe gives the same frames as the file" cmp -s pulled.rgb typed.rgb

# A file the open check refuses: the error carries its reason and names the file.
head -c 20000 card.qmz >short.qmz
if refused=$(gst-launch-1.0 filesrc location=short.qmz ! decodebin ! fakesink 2>&1); then
    check "gst-launch-1.0 fails on a file with no whole frame" false
fi
check "the error names the file and the reason" \
    contains "$refused" "\"$work/short.qmz\" holds no whole frame."

# Nothing left alive after a run through decodebin, nor after a refusal.
for file in card.qmz short.qmz; do
    GST_TRACERS=leaks GST_DEBUG=GST_TRACER:7 GST_DEBUG_NO_COLOR=1 GST_DEBUG_FILE=leaks.log \
        gst-launch-1.0 -q filesrc location="$file" ! decodebin ! fakesink >/dev/null 2>&1 || true
    check "the leak tracer ran on $file" grep -q "object-alive" leaks.log
    check "no object outlives gst-launch-1.0 on $file" \
        bash -c '! grep -q "object-alive, type-name=(string)[^%]" leaks.log'
done

echo "$failures failed"
((failures == 0))
