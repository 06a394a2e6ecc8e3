#!/usr/bin/env bash
# The module through cvlc over HTTP, from a server on 127.0.0.1 that answers byte ranges as web
# servers do (tests/support/range_http_server.py): cvlc plays every picture of a .qmz URL, and
# started part-way in (--start-time) it shows the record there first. VLC will not run as root,
# so under root it runs as user nobody, with the module copied where that user can read it.
#
#   cvlc_http_test.sh MODULE QMZMAKE
set -euo pipefail
module=$1 qmzmake=$2
command -v cvlc >/dev/null || {
    echo "skipped: cvlc is not installed"
    exit 77
}
support=$(cd "$(dirname "$0")/../../support" && pwd)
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
run_cvlc() { # LOG SCENES ARGS...
    local log=$1 scenes=$2
    shift 2
    timeout 60 "${as_user[@]}" env HOME="$work/home" VLC_PLUGIN_PATH="$work/modules" \
        cvlc -I dummy --vout=dummy --aout=dummy --play-and-exit -vv \
        --video-filter=scene --scene-format=png --scene-ratio=1 --scene-path="$scenes" \
        "$@" "$url" >"$log" 2>&1
}

# --- every picture, through the module ----------------------------------------------------------
status=0
run_cvlc "$work/whole.log" "$work/whole" || status=$?
[[ $status -eq 0 ]] || fail "cvlc $url exited $status: $(tail -5 "$work/whole.log")"
grep -q 'using demux module "qmz"' "$work/whole.log" ||
    fail "cvlc did not read $url with the qmz module: $(grep -i demux "$work/whole.log" | tail -5)"
shown=$(find "$work/whole" -name '*.png' | wc -l)
# VLC may leave the last picture unshown (the scene filter writes picture n as scene0000n+1).
[[ $shown -ge 7 && $shown -le 8 ]] || fail "cvlc showed $shown pictures of 8 over HTTP"
for picture in "$work"/whole/*.png; do
    size=$(identify -format '%wx%h' "$picture")
    [[ $size == 256x40 ]] || fail "$(basename "$picture") is $size, not 256x40"
done

# --- started at 390 ms: record 5 comes first, and nothing before it -------------------------------
status=0
run_cvlc "$work/later.log" "$work/later" --start-time=0.39 || status=$?
[[ $status -eq 0 ]] || fail "cvlc --start-time=0.39 $url exited $status: $(tail -5 "$work/later.log")"
first=$(find "$work/later" -name '*.png' | sort | head -1)
if [[ -z $first ]]; then
    fail "cvlc --start-time=0.39 showed no picture"
else
    cmp -s "$first" "$work/whole/scene00006.png" ||
        fail "the first picture from 390 ms is not record 5"
    for early in 1 2 3 4 5; do
        for picture in "$work"/later/*.png; do
            cmp -s "$picture" "$work/whole/scene0000$early.png" &&
                fail "$(basename "$picture") from 390 ms is record $((early - 1))"
        done
    done
fi

exit_if_failed
echo "cvlc_http_test: $shown pictures of 8 over HTTP, and record 5 first from 390 ms"
