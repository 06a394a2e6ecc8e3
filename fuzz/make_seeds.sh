#!/usr/bin/env bash
# Rebuilds the committed seed corpus in fuzz/seeds/ from qmzmake and a few hand-patched files.
# The seeds are committed so fuzzing and the replay tests need no generator; this script records
# how they were made and remakes them after the input layout of a target changes.
#
# Usage: fuzz/make_seeds.sh PATH/TO/qmzmake
#
# seeds/video/   plain QMZ files for video_fuzz
# seeds/player/  for player_fuzz: an operation script followed by a QMZ file (see player_fuzz.cpp)
# seeds/clock/   for clock_fuzz: clock settings and pictures' stamps (see clock_fuzz.cpp)
# seeds/gif_palette/  for gif_palette_fuzz: QMZ palettes
# seeds/batch_names/  for batch_names_fuzz: a --to text and input names
# seeds/thumbnail/    for thumbnail_fuzz: QMZ files
# seeds/output_gate/  for output_gate_fuzz: names of outputs (see output_gate_fuzz.cpp)
# seeds/vlc_module/   for vlc_module_fuzz: stream flags, VLC's calls, then a file (see
#                     vlc_module_fuzz.cpp)
# seeds/qmzdec/       for qmzdec_fuzz: a mode, operations, then a QMZ file (see qmzdec_fuzz.cpp)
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

# --- import's clock: settings, then pictures (flag, stamp, length), little-endian --------------------
clock=$here/seeds/clock
rm -rf "$clock"
mkdir -p "$clock"
le() {  # le VALUE BYTES: VALUE as BYTES little-endian bytes, two's complement
    local value=$1 n=$2 out=
    for ((i = 0; i < n; i++)); do
        out+=$(printf '\\x%02x' $(((value >> (8 * i)) & 0xff)))
    done
    printf '%s' "$out"
}
settings() {  # settings NUM DEN STEP STATED(or -)
    local stated=${4}
    le "$1" 4
    le "$2" 4
    le "$3" 8
    if [[ $stated == - ]]; then le 0 9; else le 1 1 && le "$stated" 8; fi
}
picture() {  # picture STAMP(or -) LENGTH
    if [[ $1 == - ]]; then le 0 9; else le 1 1 && le "$1" 8; fi
    le "$2" 8
}
seed() {  # seed NAME SETTINGS... -- then pictures as STAMP:LENGTH
    local name=$1 bytes
    shift
    bytes=$(settings "$1" "$2" "$3" "$4")
    shift 4
    for p in "$@"; do bytes+=$(picture "${p%%:*}" "${p#*:}"); done
    printf '%b' "$bytes" >"$clock/$name"
}
seed steady_25fps.bin 1 1000 40 1000 0:40 40:40 80:40 120:40 160:40 200:40 240:40 280:40
seed hour_gap.bin 1 1000 40 3601000 0:40 40:40 80:40 3600080:40 3600120:40
seed backwards.bin 1 90000 3600 - 900000:3600 903600:3600 3600:3600 7200:3600
seed ts_wrap.bin 1 90000 3600 - 126000:3600 129600:3600 8590060592:3600 8590064192:3600
seed no_stamps.bin 1 25 0 - -:0 -:0 -:0 -:0
seed edges.bin 1 1000 40 - 0:40 9223372036854775807:40 -9223372036854775808:-1 5:9223372036854775807
seed long_last.bin 1 1000 40 2000 0:40 40:9223372036854775807

# --- export's GIF palettes: 256 little-endian 15-bit colours ----------------------------------------
gif=$here/seeds/gif_palette
rm -rf "$gif"
mkdir -p "$gif"
head -c 512 /dev/zero >"$gif/all_black.bin"
# Every entry its own colour, then each twice over with bit 15 set on the second of a pair.
bytes=
for ((i = 0; i < 256; i++)); do bytes+=$(le $((i * 97)) 2); done
printf '%b' "$bytes" >"$gif/distinct.bin"
bytes=
for ((i = 0; i < 128; i++)); do bytes+=$(le $((i * 211)) 2)$(le $(((i * 211) | 0x8000)) 2); done
printf '%b' "$bytes" >"$gif/bit15_pairs.bin"

# --- the batch's output names: the --to text, then one input name a line ----------------------------
# A name whose first byte is odd stands for a folder (see batch_names_fuzz.cpp).
names=$here/seeds/batch_names
rm -rf "$names"
mkdir -p "$names"
printf 'gif\nclip.qmz\ndir/clip.qmz\n' >"$names/same_name_twice"
printf 'GIF\na.qmz\nb.qmz\nsub/../a.qmz\n' >"$names/link_and_dots"
printf 'qmz\nshots/\n.\n..\n/\n//\nframes/./\nclip.tar.mkv\n' >"$names/folders"
printf 'gif/\n.hidden\nnoext\n' >"$names/not_a_word"
printf '.mp4\nodd\nodd/\n' >"$names/folder_and_file"

# --- the thumbnail's choice of frame: QMZ files, a few of the video seeds -------------------------
thumbnail=$here/seeds/thumbnail
rm -rf "$thumbnail"
mkdir -p "$thumbnail"
cp "$video/h10_f3_gradient.qmz" "$video/h1_f2_random.qmz" "$video/h0_f1.qmz" "$thumbnail/"

# --- the output gate: where the name starts (0 the scratch folder, 1 as it stands), the frames'
# first number and count (high and low four bits), then the name (see output_gate_fuzz.cpp) -------
gate=$here/seeds/output_gate
rm -rf "$gate"
mkdir -p "$gate"
printf '\x00\x13out.png' >"$gate/frames_beside_earlier.bin"
printf '\x00\x00in.qmz' >"$gate/input.bin"
printf '\x00\x00soft.png' >"$gate/link_to_input.bin"
printf '\x00\x00fifo' >"$gate/fifo.bin"
printf '\x00\x00dirlink/new.png' >"$gate/through_folder_link.bin"
printf '\x01\x00/dev/null' >"$gate/device.bin"
printf '\x00\x00loop1' >"$gate/link_loop.bin"

# --- the VLC module: flags, the operation count, operations (a kind byte and 8 argument bytes),
# then the file (see vlc_module_fuzz.cpp) ----------------------------------------------------------
# Flags: 1 named .qmz, 2 --demux=qmz, 4 size unknown, 8 seeks only forward, 16 the seek question
# fails, 32 no dialog provider. Kinds: Demux 0, DemuxMany 1, SetTime 2, SetPosition 3, CutFile 4,
# Pause 5, AskStream 6, UnknownQuery 7. A position's argument is its double's bits.
vlc=$here/seeds/vlc_module
rm -rf "$vlc"
mkdir -p "$vlc"
half=$((0x3FE0000000000000)) just_under_half=$((0x3FDF5C28F5C28F5C)) one=$((0x3FF0000000000000))
nan=$((0x7FF8000000000000)) inf=$((0x7FF0000000000000)) minus_inf=$((0xFFF0000000000000))
huge=$((0x7E37E43C8800759C)) minus_zero=$((0x8000000000000000)) under_one=$((0x3FEFFFFFFFFFFFF2))
vlcseed() {  # vlcseed NAME FLAGS FILE KIND:VALUE...
    local name=$1 flags=$2 file=$3 bytes op
    shift 3
    bytes=$(le "$flags" 1)$(le $# 1)
    for op in "$@"; do bytes+=$(le "${op%%:*}" 1)$(le "${op#*:}" 8); done
    printf '%b' "$bytes" >"$vlc/$name"
    cat "$file" >>"$vlc/$name"
}
frame=78000
make "$work/h4_f12.qmz" --height 4 --frames 12 --pattern random --seed 31
make "$work/h2_f6.qmz" --height 2 --frames 6 --pattern random --seed 33
make "$work/h20_f4.qmz" --height 20 --frames 4 --pattern gradient
make "$work/h3_f5_extra1.qmz" --height 3 --frames 5 --extra-blocks 1 --pattern random --seed 35
make "$work/h0_f2.qmz" --height 0 --frames 2
zeros "$work/h40_1500.bin" 1500
poke "$work/h40_1500.bin" 32 "28"
# Play, seek by time to a record's start and 1 ms before it, by position to one half and just
# under, ask the stream, pause and resume, play to the end, ask what the module does not know.
vlcseed play_and_seek.bin 1 "$work/h4_f12.qmz" 1:2 2:$((5 * frame)) 0:0 2:$((5 * frame - 1000)) \
    0:0 3:$half 0:0 3:$just_under_half 6:0 6:1 6:2 6:3 6:4 5:1 5:0 1:15 7:0
# Times and positions at and past every edge.
vlcseed hostile_seeks.bin 1 "$work/h2_f6.qmz" 2:9223372036854775807 0:0 2:-9223372036854775808 \
    2:-1 3:$nan 3:$inf 3:$minus_inf 3:$huge 3:$minus_zero 3:$one 3:$under_one 0:0
# The file cut inside its second record while it plays, then a seek back.
vlcseed cut_while_playing.bin 1 "$work/h20_f4.qmz" 0:0 4:$((512 + 5632 * 2 - 1)) 0:0 0:0 2:0 0:0
# A stream that seeks only forward (records after an extra header block), and one that cannot say.
vlcseed forward_only.bin 9 "$work/h3_f5_extra1.qmz" 0:0 2:0 6:0 1:10
vlcseed can_seek_fails.bin 17 "$work/h2_f6.qmz" 6:0 3:$half 0:0
# Refusals: unknown size, no whole frame (shown with and without a dialog provider), under 1024
# bytes, frames of no rows forced onto the module under another name.
vlcseed size_unknown.bin 5 "$work/h2_f6.qmz"
vlcseed no_whole_frame.bin 1 "$work/h40_1500.bin"
vlcseed no_whole_frame_no_dialogs.bin 33 "$work/h40_1500.bin"
vlcseed too_short.bin 1 "$work/short.bin"
vlcseed no_rows_forced.bin 2 "$work/h0_f2.qmz" 0:0
# Another name, not forced: left to VLC's other readers.
vlcseed other_name.bin 0 "$work/h2_f6.qmz" 0:0
# --- qmzdec's events and queries: the mode (1: a queue before qmzdec), the operation count, then
# operations of 20 bytes (kind, a, b, c, two 64-bit values), then a QMZ file (see qmzdec_fuzz.cpp)
qmzdec=$here/seeds/qmzdec
rm -rf "$qmzdec"
mkdir -p "$qmzdec"
op() {  # op KIND A B C V1 V2: one operation
    printf '\\x%02x\\x%02x\\x%02x\\x%02x%s%s' "$1" "$2" "$3" "$4" "$(le "$5" 8)" "$(le "$6" 8)"
}
ms=1000000
# Seeks: start type a % 3 and stop type (a >> 2) % 3 among none, set, end; format b & 15 among
# time, frames, bytes, percent, buffers; rate b >> 4 among 1, 2, 0.5, -1, -1e300, 1e300. Flags
# by c: flush 1, accurate 2, key unit 4, segment 8, snap before 16, snap after 32.
seeks_and_conversions() {
    op 0 1 0 3 $((5 * 78 * ms + 1)) -1        # accurate flushing seek to inside record 5
    op 1 1 0 0 200000000000 0                 # frames to time beyond the range of times
    op 1 1 0 0 118236594301 0                 # frames to time, far but in range
    op 1 0 1 0 $((3 * 78 * ms + 1)) 0         # time to frames
    op 2 1 1 0 0 0                            # the duration in frames
    op 0 2 0 3 $((-78 * ms)) -1               # 78 ms before the end
    op 0 2 0 3 $((-200 * ms)) -1              # 200 ms before the end
    op 0 2 0 3 0 -1                           # at the end
    op 0 1 1 1 200000000000 -1                # frames beyond the range of times
    op 0 1 0 3 0 -1                           # back to the start
    op 3 1 0 0 0 0                            # play
    op 4 3 0 0 0 0                            # take three frames
}
hostile_seeks() {
    op 0 1 48 1 0 -1                          # reverse playback
    op 0 1 2 1 4096 -1                        # in bytes
    op 0 5 0 9 $((78 * ms)) $((3 * 78 * ms))  # a segment seek with a stop
    op 0 1 0 1 $((5 * 78 * ms)) -1            # a start after the stop the segment keeps
    op 0 2 1 37 -9223372036854775807 -1       # from the end, as far back as can be, snapping
    op 0 5 1 3 -5 -1000                       # before the start, and an empty range
    op 2 0 2 0 0 0                            # the seeking query
    op 3 1 0 0 0 0                            # play
    op 4 3 0 0 0 0                            # take three frames
}
qmzdec_seed() {  # qmzdec_seed NAME MODE OPS-FUNCTION [qmzmake options...]
    local name=$1 mode=$2 ops=$3
    shift 3
    "$qmzmake" "$@" "$work/clip.qmz" >/dev/null
    local count
    count=$("$ops" | wc -c)
    # shellcheck disable=SC2059  # the format is the escaped bytes themselves
    { printf "$(printf '\\x%02x\\x%02x' "$mode" $((count / 4 / 20)))"; printf "$("$ops")"; cat "$work/clip.qmz"; } \
        >"$qmzdec/$name"
}
qmzdec_seed pull_seeks_and_conversions.bin 0 seeks_and_conversions --height 4 --frames 6
qmzdec_seed push_seeks_and_conversions.bin 1 seeks_and_conversions --height 4 --frames 6 \
    --extra-blocks 1 --tail 100
qmzdec_seed pull_hostile_seeks.bin 0 hostile_seeks --height 8 --frames 3 --pattern random
qmzdec_seed push_hostile_seeks.bin 1 hostile_seeks --height 8 --frames 3 --pattern random
# No whole frame: every seek meets a refused file.
"$qmzmake" --height 40 --frames 1 "$work/one.qmz" >/dev/null
{ printf '\x01\x09'; printf "$(hostile_seeks)"; head -c 5000 "$work/one.qmz"; } >"$qmzdec/push_refused.bin"

du -sh "$here/seeds"
