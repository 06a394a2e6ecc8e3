#!/usr/bin/env bash
# qmzconv's speed against the video's own duration, and its whole-process peak memory for a short
# and a long run of the same kind.
#
#   conv_speed.sh QMZCONV QMZMAKE [IMPORT_SECONDS]      (60 s of H.264 to import unless given)
#
# Goals: import at least 10x real time; lossless export (.mkv, .gif, .png) at least 100x real time;
# peak resident memory flat from 30 to 3,000 frames. Times are wall-clock from /usr/bin/time,
# with user+system CPU beside them; the machine's load is printed first, because on a shared
# machine the wall-clock figures say as much about the neighbours as about qmzconv.
# Exits 0 when every goal is met, 1 when one is missed, 2 when something fails to run.
set -uo pipefail

qmzconv=$(realpath "$1")
qmzmake=$(realpath "$2")
import_seconds=${3:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
command -v ffmpeg >/dev/null || bash "$root/scripts/deps.sh" ffmpeg
[[ -x /usr/bin/time ]] || bash "$root/scripts/deps.sh" time
command -v bc >/dev/null || bash "$root/scripts/deps.sh" bc

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
tick_ms=78
missed=0

echo "load: $(uptime)"
echo "cores: $(nproc)"

# Runs a command under /usr/bin/time; sets wall, cpu (user+sys, s) and rss (KiB).
measure() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
        echo "failed: $*: $(cat "$work/stderr")" >&2
        exit 2
    }
    read -r wall user sys rss <"$work/time"
    cpu=$(echo "$user + $sys" | bc -l)
}

ratio() { echo "scale=1; $1 / $2" | bc -l; }
at_least() { [[ $(echo "$1 >= $2" | bc -l) -eq 1 ]]; }

# --- import: 640x480 H.264 at 25 frames a second, as a phone or camera would give --------------
for n in 30 3000; do
    ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480:rate=25 \
        -t "$(echo "scale=3; $n * $tick_ms / 1000" | bc -l)" -c:v libx264 -preset veryfast \
        -pix_fmt yuv420p -y "$work/source$n.mp4" || exit 2
done
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480:rate=25 -t "$import_seconds" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -y "$work/source.mp4" || exit 2

printf '\n%-44s %9s %9s %9s %9s %10s\n' "run" "video s" "wall s" "cpu s" "x real" "peak KiB"
row() { printf '%-44s %9s %9s %9s %9s %10s\n' "$@"; }

measure "$qmzconv" import "$work/source.mp4" "$work/imported.qmz" --quiet
import_ratio=$(ratio "$import_seconds" "$wall")
row "import ${import_seconds} s testsrc2 640x480 H.264" "$import_seconds" "$wall" "$cpu" \
    "$import_ratio" "$rss"
at_least "$import_ratio" 10 || { echo "  goal missed: import below 10x real time"; missed=1; }

declare -A import_rss
for n in 30 3000; do
    measure "$qmzconv" import "$work/source$n.mp4" "$work/imported$n.qmz" --quiet
    import_rss[$n]=$rss
    video=$(echo "scale=2; $n * $tick_ms / 1000" | bc -l)
    row "import $n frames" "$video" "$wall" "$cpu" "$(ratio "$video" "$wall")" "$rss"
done

# --- lossless export: 3,000 test-card frames of 256x192 (234 s of video), and 30 --------------
declare -A export_rss
for n in 30 3000; do
    "$qmzmake" --height 192 --frames "$n" --pattern testcard "$work/card$n.qmz" >/dev/null || exit 2
done
for format in mkv gif png; do
    for n in 30 3000; do
        mkdir -p "$work/out$n$format"
        measure "$qmzconv" export "$work/card$n.qmz" "$work/out$n$format/card.$format" --quiet
        export_rss[$n$format]=$rss
        video=$(echo "scale=2; $n * $tick_ms / 1000" | bc -l)
        speed=$(ratio "$video" "$wall")
        row "export $n frames to .$format" "$video" "$wall" "$cpu" "$speed" "$rss"
        if [[ $n -eq 3000 ]] && ! at_least "$speed" 100; then
            echo "  goal missed: .$format export below 100x real time"
            missed=1
        fi
        rm -rf -- "$work/out$n$format"
    done
done

# --- flat memory: the long run may not need more than the short one, within 2 MiB ---------------
flat_slack=2048
echo
for key in import:${import_rss[30]}:${import_rss[3000]} \
    mkv:${export_rss[30mkv]}:${export_rss[3000mkv]} gif:${export_rss[30gif]}:${export_rss[3000gif]} \
    png:${export_rss[30png]}:${export_rss[3000png]}; do
    IFS=: read -r what short long <<<"$key"
    growth=$((long - short))
    echo "peak memory $what: 30 frames $short KiB, 3000 frames $long KiB (+$growth KiB)"
    if ((growth > flat_slack)); then
        echo "  goal missed: $what memory grows with the frame count"
        missed=1
    fi
done
echo "load after: $(uptime)"
exit "$missed"
