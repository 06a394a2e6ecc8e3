#!/usr/bin/env bash
# The module through cvlc over HTTP, from a server on 127.0.0.1 that answers byte ranges as web
# servers do (tests/support/range_http_server.py): the module hands VLC every record of a .qmz
# URL, and started part-way in (--start-time) the record there first and none before it; what
# cvlc shows are those records, in order. VLC will not run as root, so under root it runs as
# user nobody, with the module copied where that user can read it.
#
# What the module hands VLC is read from VLC's `es` stream output, which writes the pictures to a
# file as they come, with no clock: exact whatever the machine's load. What VLC shows is paced by
# its clock, and a video output that wakes up late drops a picture whose successor is already due
# (the first above all, while the output and its filters are still being made), so the shown
# pictures are checked for what they are and their order, not their number.
#
#   cvlc_http_test.sh MODULE QMZMAKE
set -euo pipefail
module=$1 qmzmake=$2
command -v cvlc >/dev/null || {
    echo "skipped: cvlc is not installed"
    exit 77
}
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../../support" && pwd)
source "$support/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/cvlc_http_test.XXXXXX")
server=
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf -- "$work"
}
trap cleanup EXIT
mkdir "$work/modules" "$work/served" "$work/whole" "$work/later" "$work/home"
cp "$module" "$work/modules/"
"$qmzmake" --height 40 --frames 8 --pattern random "$work/served/clip.qmz" >/dev/null
chmod -R a+rwX "$work"

as_user=()
if [[ $(id -u) -eq 0 ]]; then
    runuser -u nobody -- test -r "$work/modules/$(basename "$module")" || {
        echo "skipped: user nobody cannot read $work"
        exit 77
    }
    as_user=(runuser -u nobody --)
fi

# The server tells its port on its first line; its standard input stays open until it is killed.
coproc serve { exec python3 "$support/range_http_server.py" "$work/served"; }
server=$serve_PID
read -r -t 30 port <&"${serve[0]}" || fail "the HTTP server told no port"
url=http://127.0.0.1:$port/clip.qmz

# A minute is only a guard against a VLC that never ends; each run takes about a second.
run_cvlc() { # LOG ARGS...
    local log=$1
    shift
    timeout 60 "${as_user[@]}" env HOME="$work/home" VLC_PLUGIN_PATH="$work/modules" \
        cvlc -I dummy --vout=dummy --aout=dummy --play-and-exit -vv "$@" "$url" >"$log" 2>&1
}
# Writes what the module hands VLC to FILE.
run_delivered() { # LOG FILE ARGS...
    local log=$1 file=$2
    shift 2
    run_cvlc "$log" --sout="#es{access-video=file,mux-video=raw,dst-video=$file}" "$@"
}
# Shows the pictures, each written to FOLDER by VLC's scene filter.
run_shown() { # LOG FOLDER ARGS...
    local log=$1 scenes=$2
    shift 2
    run_cvlc "$log" --video-filter=scene --scene-format=png --scene-ratio=1 \
        --scene-path="$scenes" "$@"
}
frame_bytes=$((256 * 40 * 4))
bytes_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
# The records the pictures in FOLDER hold, in the order shown, one a line ("-" for none).
records_shown() { # FOLDER
    local pictures=("$1"/*.png)
    [[ -e ${pictures[0]} ]] || return 0
    python3 "$here/pictures_to_records.py" "$work/delivered.raw" 256 40 "${pictures[@]}"
}
# Fails WHAT unless RECORDS (one a line) are records of the file, never going back, from FIRST on.
expect_in_order_from() { # WHAT FIRST RECORDS
    local what=$1 previous=$2 record
    for record in $3; do
        if [[ $record == - ]]; then
            fail "$what: a picture that is no record of the file"
        elif ((record < previous)); then
            fail "$what: record $record shown after record $previous"
        fi
        [[ $record == - ]] || previous=$record
    done
}

# --- every record, handed on through the module -------------------------------------------------
status=0
run_delivered "$work/delivered.log" "$work/delivered.raw" || status=$?
[[ $status -eq 0 ]] || fail "cvlc $url to a file exited $status: $(tail -5 "$work/delivered.log")"
grep -q 'using demux module "qmz"' "$work/delivered.log" ||
    fail "cvlc did not read $url with the qmz module: $(grep -i demux "$work/delivered.log" | tail -5)"
size=$(bytes_of "$work/delivered.raw")
if [[ $size -ne $((8 * frame_bytes)) ]]; then
    fail "the module handed VLC $size bytes, not 8 pictures of 256 x 40 ($((8 * frame_bytes)))"
else
    # The random pattern's records all differ, so each is told by its pixels.
    distinct=$(split -b "$frame_bytes" --filter='md5sum' "$work/delivered.raw" | sort -u | wc -l)
    [[ $distinct -eq 8 ]] || fail "the 8 pictures handed on hold $distinct different records"
fi

# --- started at 390 ms: record 5 first, and nothing before it -----------------------------------
status=0
run_delivered "$work/later.log" "$work/later.raw" --start-time=0.39 || status=$?
[[ $status -eq 0 ]] || fail "cvlc --start-time=0.39 $url exited $status: $(tail -5 "$work/later.log")"
tail -c +$((5 * frame_bytes + 1)) "$work/delivered.raw" | cmp -s - "$work/later.raw" ||
    fail "from 390 ms the module handed VLC $(bytes_of "$work/later.raw") bytes, not records 5 to 7"

# --- shown: records of the file, in order, 256 x 40 -----------------------------------------------
status=0
run_shown "$work/whole.log" "$work/whole" || status=$?
[[ $status -eq 0 ]] || fail "cvlc $url exited $status: $(tail -5 "$work/whole.log")"
shown=$(records_shown "$work/whole")
[[ -n $shown ]] || fail "cvlc showed no picture of $url"
expect_in_order_from "shown from the start" 0 "$shown"
for picture in "$work"/whole/*.png; do
    [[ -e $picture ]] || continue
    size=$(identify -format '%wx%h' "$picture")
    [[ $size == 256x40 ]] || fail "$(basename "$picture") is $size, not 256x40"
done

status=0
run_shown "$work/later-shown.log" "$work/later" --start-time=0.39 || status=$?
[[ $status -eq 0 ]] || fail "cvlc --start-time=0.39 $url exited $status: $(tail -5 "$work/later-shown.log")"
later_shown=$(records_shown "$work/later")
[[ -n $later_shown ]] || fail "cvlc --start-time=0.39 showed no picture"
expect_in_order_from "shown from 390 ms" 5 "$later_shown"

exit_if_failed
echo "cvlc_http_test: the module handed on 8 pictures of 8 over HTTP, and records 5 to 7 from 390 ms;" \
    "shown: records $(echo $shown), and from 390 ms records $(echo $later_shown)"
