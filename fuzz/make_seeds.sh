#!/usr/bin/env bash
# Rebuilds the committed seed corpus in fuzz/seeds/ from qmzmake and a few hand-patched files.
# The seeds are committed so fuzzing and the replay tests need no generator; this script records
# how they were made and remakes them after the input layout of a target changes.
#
# Usage: fuzz/make_seeds.sh PATH/TO/qmzmake
#
# seeds/video/   plain QMZ files for video_fuzz
# seeds/player/  for player_fuzz: an operation script followed by a QMZ file (see player_fuzz.cpp)
set -euo pipefail

qmzmake=${1:?usage: $0 PATH/TO/qmzmake}
here=$(cd "$(dirname "$0")" && pwd)
video=$here/seeds/video
player=$here/seeds/player
rm -rf "$video" "$player"
mkdir -p "$video" "$player"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make() {  # make OUTPUT [qmzmake options...]
    local out=$1
    shift
    "$qmzmake" "$@" "$out" >/dev/null
}

# poke FILE OFFSET HEXBYTES: overwrites bytes in place, for headers qmzmake will not write.
poke() {
    local bytes=
    for b in $3; do bytes+="\\x$b"; done
    # shellcheck disable=SC2059  # the format is the escaped bytes themselves
    printf "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

zeros() {  # zeros FILE SIZE
    head -c "$2" /dev/zero >"$1"
}

# Files qmzmake writes: the heights at the edges and in between, tails and extra blocks.
make "$video/h0_f1.qmz" --height 0 --frames 1
make "$video/h0_f3_extra1.qmz" --height 0 --frames 3 --extra-blocks 1 --pattern solid
make "$video/h1_f2_random.qmz" --height 1 --frames 2 --pattern random --seed 3
make "$video/h3_f3_tail.qmz" --height 3 --frames 3 --tail 100 --pattern random --seed 5
make "$video/h10_f2_extra1.qmz" --height 10 --frames 2 --extra-blocks 1
make "$video/h10_f3_gradient.qmz" --height 10 --frames 3 --pattern gradient
make "$video/h40_f2_random.qmz" --height 40 --frames 2 --pattern random --seed 9
make "$video/h255_f1_random.qmz" --height 255 --frames 1 --pattern random --seed 11

# Hand-made edges: one byte short of playable, playable without a whole record, records that
# would start past the end, and header bytes the format leaves unread set to junk.
zeros "$video/short_1023.bin" 1023
poke "$video/short_1023.bin" 32 "00"
zeros "$video/size_1024_h1.bin" 1024
poke "$video/size_1024_h1.bin" 32 "01"
zeros "$video/offset_past_end.bin" 2048
poke "$video/offset_past_end.bin" 16 "0a 00"
zeros "$video/extra65535_short.bin" 1100
poke "$video/extra65535_short.bin" 16 "ff ff"
poke "$video/extra65535_short.bin" 32 "05"
make "$video/junk_header.qmz" --height 2 --frames 2 --tail 7 --pattern random --seed 13
poke "$video/junk_header.qmz" 0 "51 4d 5a ff"
poke "$video/junk_header.qmz" 18 "ff ff"
poke "$video/junk_header.qmz" 33 "ff ff ff"

# Player scripts. An op byte is (count << 3) | op, op being Open 0, Tick 1, Seek 2, Pause 3,
# Stop 4, Zoom 5, RateTick 6, OpenWithHeight 7; Seek, Zoom and OpenWithHeight take one more byte.
script() {  # script OUTPUT QMZ-FILE HEXBYTES...: the op count comes from the bytes given
    local out=$1 file=$2
    shift 2
    local ops=() n=0 b
    for b in "$@"; do ops+=("$b"); done
    # Count operations, not bytes: an argument byte follows its op.
    local i=0
    while ((i < ${#ops[@]})); do
        local op=$((16#${ops[i]} & 7))
        n=$((n + 1))
        if ((op == 2 || op == 5 || op == 7)); then i=$((i + 2)); else i=$((i + 1)); fi
    done
    printf -v count '%02x' "$n"
    zeros "$out" 0
    poke "$out" 0 "$count ${ops[*]}"
    cat "$file" >>"$out"
}

make "$work/h3_f5.qmz" --height 3 --frames 5 --pattern random --seed 21
make "$work/h10_f3_extra1.qmz" --height 10 --frames 3 --extra-blocks 1
make "$work/h1_f4_tail.qmz" --height 1 --frames 4 --tail 100 --pattern random --seed 23
make "$work/h0_f3.qmz" --height 0 --frames 3 --pattern solid
make "$work/h20_f2.qmz" --height 20 --frames 2 --pattern gradient
make "$work/h2_f12.qmz" --height 2 --frames 12 --pattern random --seed 25

# Open, play to the end (8 ticks twice), read the rate.
script "$player/play_through.bin" "$work/h3_f5.qmz" 00 39 39 06
# Seek forward, to the end and back to the start, pause and resume, stop.
script "$player/seek_pause.bin" "$work/h10_f3_extra1.qmz" \
    00 01 02 03 01 02 80 01 01 02 01 03 01 03 01 04 01
# Zoom, reopen with another height mid-play, extreme zooms, reopen as is.
script "$player/zoom_reopen.bin" "$work/h1_f4_tail.qmz" \
    00 05 04 01 07 00 19 05 ff 00 05 fa 11 06
# Height 0: records that are only a palette.
script "$player/height0.bin" "$work/h0_f3.qmz" 00 19 02 82 01 06 01
# Opens that fail after one that plays: too short, then no whole record.
script "$player/reopen_fail.bin" "$work/h20_f2.qmz" 00 01 07 ff 01 03 07 14 09 00 01
# Seek to the last frame, then reopen taller (fewer frames, so the bar's maximum pulls its value
# down while the player sets it) and shorter (the picture keeps its top rows).
script "$player/reopen_resize.bin" "$work/h2_f12.qmz" 00 01 02 7f 07 06 01 07 01 01
zeros "$work/short.bin" 1023
script "$player/too_short.bin" "$work/short.bin" 00 01 06
zeros "$work/h1_1024.bin" 1024
poke "$work/h1_1024.bin" 32 "01"
script "$player/no_whole_frame.bin" "$work/h1_1024.bin" 00 01 07 00 09

du -sh "$here/seeds"
