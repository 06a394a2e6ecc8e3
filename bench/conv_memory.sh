#!/usr/bin/env bash
# qmzconv's whole-process peak memory on the largest inputs and outputs it accepts, one figure per
# path, against the ceiling each is meant to stay under:
#
#   conv_memory.sh QMZCONV QMZMAKE
#
#   import of a 7680x4320 picture (the largest decoded)          under  600 MiB
#   import of a 16000x16000 PNG (refused on its size)            under   64 MiB
#   import of 1080p H.264 video                                  under  300 MiB
#   export of 255 rows at zoom 16: .gif, .png                    under  256 MiB
#   export of 255 rows at zoom 16: .mkv                          under 2560 MiB
#   export of 255 rows at zoom 12 to .mp4 (the largest accepted) under 1536 MiB
#
# The two large ones are the encoders' own: FFmpeg 5.1's FFV1 takes about 140 bytes per pixel of
# a 0RGB picture whatever the slices, threads or level (the ffmpeg program alone takes 2.3 GiB
# for two 4096x4080 frames), and x264 keeps its 40-frame look-ahead and a frame per thread
# (measured on 2 cores; it grows with the core count). Measured on Debian 12, 2 cores:
#   7680x4320 PNG 139 MiB, 16000x16000 refused 34 MiB, 1080p 63 MiB, GIF 113 MiB, PNG 111 MiB,
#   MKV 2212 MiB, MP4 zoom 12 1358 MiB, MP4 zoom 16 refused 28 MiB.
#
# Peak resident memory from /usr/bin/time. Exits 0 when every figure is under its ceiling, 1 when
# one is not, 2 when something fails to run.
set -uo pipefail

qmzconv=$(realpath "$1")
qmzmake=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
command -v ffmpeg >/dev/null || bash "$root/scripts/deps.sh" ffmpeg
[[ -x /usr/bin/time ]] || bash "$root/scripts/deps.sh" time

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
over=0

# measure CEILING_MIB EXPECTED_STATUS LABEL COMMAND...
measure() {
    local ceiling=$1 expected=$2 label=$3
    shift 3
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr"
    local status=$?
    if [[ $status -ne $expected ]]; then
        echo "failed: $label exited $status: $(cat "$work/stderr")" >&2
        exit 2
    fi
    local wall rss
    read -r wall rss < <(tail -n 1 "$work/time")
    local mib=$((rss / 1024))
    local verdict=ok
    if ((mib >= ceiling)); then
        verdict=OVER
        over=1
    fi
    printf '%-46s %6d MiB (ceiling %5d) %6.1f s  %s\n' "$label" "$mib" "$ceiling" "$wall" "$verdict"
}

cd "$work" || exit 2
ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=7680x4320 -frames:v 1 -y big.png || exit 2
ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=1920x1080:r=25:d=20 -c:v libx264 -preset ultrafast \
    -y hd.mp4 || exit 2
# The header of a 16000 x 16000 PNG is all FFmpeg needs to see to want a gigabyte.
ffmpeg -v error -nostdin -f lavfi -i color=c=black:s=16000x16000 -frames:v 1 -y huge.png ||
    exit 2
"$qmzmake" --height 255 --frames 30 --pattern random tall.qmz >/dev/null || exit 2

measure 600 0 "import 7680x4320 PNG" "$qmzconv" import big.png big.qmz
measure 64 1 "import 16000x16000 PNG (refused)" "$qmzconv" import huge.png huge.qmz
measure 300 0 "import 20 s of 1080p H.264" "$qmzconv" import hd.mp4 hd.qmz
for out in gif png; do
    measure 256 0 "export 255 rows, 30 frames, zoom 16 .$out" "$qmzconv" export tall.qmz \
        "tall.$out" --zoom 16
done
measure 2560 0 "export 255 rows, 30 frames, zoom 16 .mkv" "$qmzconv" export tall.qmz tall.mkv \
    --zoom 16
measure 1536 0 "export 255 rows, 30 frames, zoom 12 .mp4" "$qmzconv" export tall.qmz tall.mp4 \
    --zoom 12
measure 64 1 "export 255 rows, zoom 16 .mp4 (refused)" "$qmzconv" export tall.qmz tall16.mp4 \
    --zoom 16
exit "$over"
