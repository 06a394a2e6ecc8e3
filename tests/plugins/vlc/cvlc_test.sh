#!/usr/bin/env bash
# The module through the vlc program as a person runs it: cvlc plays a .qmz file to its end with
# the module, shows its pictures at the file's size, and refuses a file without a whole frame
# with the player's words, leaving it to no other reader. VLC will not run as root, so under root it runs as user nobody, with
# the module and the files copied where that user can read them.
#
#   cvlc_test.sh MODULE QMZMAKE
set -euo pipefail
module=$1 qmzmake=$2
command -v cvlc >/dev/null || {
    echo "skipped: cvlc is not installed"
    exit 77
}

work=$(mktemp -d "${TMPDIR:-/tmp}/cvlc_test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
source "$(cd "$(dirname "$0")/../../support" && pwd)/checks.sh"

mkdir "$work/modules" "$work/modules-again" "$work/scenes" "$work/home"
cp "$module" "$work/modules/"
cp "$module" "$work/modules-again/"
"$qmzmake" --height 40 --frames 8 --pattern random "$work/clip.qmz" >/dev/null
# A header for 40-row frames and 1000 bytes of data: not one whole record.
head -c 1500 /dev/zero >"$work/no frame.qmz"
printf '\x28' | dd of="$work/no frame.qmz" bs=1 seek=32 conv=notrunc status=none
chmod -R a+rwX "$work"

as_user=()
if [[ $(id -u) -eq 0 ]]; then
    runuser -u nobody -- test -r "$work/clip.qmz" || {
        echo "skipped: user nobody cannot read $work"
        exit 77
    }
    as_user=(runuser -u nobody --)
fi
# A minute is only a guard against a VLC that never ends; each run takes about a second.
run_cvlc() { # LOG ARGS...
    local log=$1
    shift
    timeout 60 "${as_user[@]}" env HOME="$work/home" VLC_PLUGIN_PATH="${plugin_path:-$work/modules}" \
        cvlc -I dummy --vout=dummy --aout=dummy --play-and-exit -vv "$@" >"$log" 2>&1
}

# --- plays to the end through the module ------------------------------------------------------
status=0
run_cvlc "$work/play.log" \
    --video-filter=scene --scene-format=png --scene-ratio=1 --scene-path="$work/scenes" \
    "$work/clip.qmz" || status=$?
[[ $status -eq 0 ]] || fail "cvlc clip.qmz exited $status: $(tail -5 "$work/play.log")"
grep -q 'using demux module "qmz"' "$work/play.log" ||
    fail "cvlc did not read clip.qmz with the qmz module: $(grep -i demux "$work/play.log" | tail -5)"
shown=$(find "$work/scenes" -name '*.png' | wc -l)
# VLC may leave the last two pictures unshown and write the first picture's file over.
[[ $shown -ge 5 && $shown -le 8 ]] || fail "cvlc showed $shown pictures of 8"
for picture in "$work"/scenes/*.png; do
    size=$(identify -format '%wx%h' "$picture")
    [[ $size == 256x40 ]] || fail "$(basename "$picture") is $size, not 256x40"
done

# --- refuses a file without a whole frame, saying why once, and leaves it to no other reader ---
# cvlc has no dialog provider, so VLC writes the module's error dialog to the log itself. VLC has
# the module twice, as when the package is installed and a build folder is on VLC_PLUGIN_PATH:
# the first refusal must end the search, so the second copy does not repeat it.
status=0
plugin_path="$work/modules:$work/modules-again" run_cvlc "$work/refuse.log" "$work/no frame.qmz" ||
    status=$?
[[ $status -eq 0 ]] || fail "cvlc 'no frame.qmz' exited $status: $(tail -5 "$work/refuse.log")"
reason="\"$work/no frame.qmz\" holds no whole frame."
said=$(grep -c -F "error: $reason" "$work/refuse.log" || true)
[[ $said -eq 1 ]] ||
    fail "cvlc gave the refusal $said times: $(grep -i -E 'error|qmz' "$work/refuse.log" | tail -5)"
grep -q -F 'error: Cannot play the QMZ file' "$work/refuse.log" ||
    fail "cvlc showed no error dialog for 'no frame.qmz'"
# (The "directory" reader opens cvlc's own list of what it was given to play, not the file.)
grep 'using demux module' "$work/refuse.log" | grep -v '"directory"' &&
    fail "a reader took a .qmz file the module refused"

# --- refuses a pipe it is forced onto: QMZ counts frames from the length, which a pipe lacks ---
status=0
run_cvlc "$work/pipe.log" --demux=qmz - < <(cat "$work/clip.qmz") || status=$?
[[ $status -eq 0 ]] || fail "cvlc --demux=qmz - exited $status: $(tail -5 "$work/pipe.log")"
grep -q -F 'error: "fd://0" comes from a stream of unknown length' "$work/pipe.log" ||
    fail "cvlc gave no refusal for a pipe: $(grep -i -E 'error|qmz' "$work/pipe.log" | tail -5)"
grep 'using demux module' "$work/pipe.log" | grep -v '"directory"' &&
    fail "a reader took the pipe the module refused"

exit_if_failed
echo "cvlc_test: played $shown pictures of 8, refused a file without a whole frame and a pipe"
