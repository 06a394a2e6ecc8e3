#!/usr/bin/env bash
# Every name given to qmzconv means one local file: names with ':', '%', spaces, newlines, a
# leading '-' or non-ASCII characters are read and written as they are, in folders with such
# names too, and URL forms are refused at once, before anything is opened: a silent listener on
# 127.0.0.1 must see no connection, and nothing may wait (each run is bounded by `timeout`).
# Usage: qmzconv_names_test.sh PATH_TO_QMZCONV PATH_TO_QMZMAKE
set -uo pipefail

if [[ $# -ne 2 || ! -x $1 || ! -x $2 ]]; then
    echo "usage: $0 PATH_TO_QMZCONV PATH_TO_QMZMAKE" >&2
    exit 2
fi
qmzconv=$(realpath "$1")
qmzmake=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/qmzconv_names_test.XXXXXX") || exit 1
listener_pid=
cleanup() {
    [[ -n $listener_pid ]] && kill "$listener_pid" 2>/dev/null
    rm -rf -- "$work"
}
trap cleanup EXIT
source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

# Far longer than any run here takes; a run that reaches it was waiting on something.
bound=20
cd "$work" || exit 1
"$qmzmake" --height 32 --frames 6 --pattern testcard clip.qmz >/dev/null || fail "no sample"
"$qmzconv" export clip.qmz clip.mkv || fail "could not make clip.mkv"

# Runs qmzconv with a time bound; sets status, and keeps stderr in $work/err.
conv() {
    timeout -s KILL "$bound" "$qmzconv" "$@" >/dev/null 2>"$work/err"
    status=$?
    [[ $status -eq 137 ]] && fail "qmzconv $* was still running after $bound s"
}

frames_of() {
    "$qmzconv" info -- "$1" 2>/dev/null | sed -n 's/^ *frame count: *//p'
}

# --- local names, read and written as they are ---------------------------------------------------
names=(
    "a:b.mkv"
    "clip%d.mkv"
    "50% off.mkv"
    "100%.mkv"
    "with space.mkv"
    $'new\nline.mkv'
    "-leading dash.mkv"
    "naïve café ☕.mkv"
    "http:"          # a local file whose name is a URL's start is still a local file
)
for name in "${names[@]}"; do
    cp -- clip.mkv "$name"
    out="${name%.mkv}.qmz"
    [[ $out == "$name" ]] && out="$name.qmz"
    conv import -- "$name" "$out"
    [[ $status -eq 0 ]] || fail "import of '$name' exited $status: $(cat "$work/err")"
    [[ $(frames_of "$out") == 6 ]] || fail "import of '$name' gave '$(frames_of "$out")' frames"
    rm -f -- "$name" "$out"
done
# A name that looks like a URL but is a local path: "http://x.mkv" is the file x.mkv in the
# folder "http:".
mkdir "http:"
cp clip.mkv "http:/x.mkv"
conv import "http://x.mkv" url-like.qmz
[[ $status -eq 0 ]] || fail "a local file named like a URL was refused: $(cat "$work/err")"

# Export into folders whose names FFmpeg would read as patterns or protocols, in every format.
for folder in "50% off" "100%" "pct%d" "x:y" "%" "a%%b"; do
    mkdir -p -- "$work/$folder"
    for out in clip.gif clip.mkv clip.mp4 clip.png "c:1.mkv" "c%d.gif"; do
        conv export clip.qmz "$work/$folder/$out" --frames 2-3
        [[ $status -eq 0 ]] || fail "export to '$folder/$out' exited $status: $(cat "$work/err")"
    done
    expected=$'c%d.gif\nc:1.mkv\nclip-00002.png\nclip-00003.png\nclip.gif\nclip.mkv\nclip.mp4'
    [[ $(ls -A -- "$work/$folder") == "$expected" ]] ||
        fail "export into '$folder' left: $(ls -A -- "$work/$folder" | tr '\n' ' ')"
    conv import "$work/$folder/clip.mkv" "$work/$folder/back.qmz"
    [[ $(frames_of "$work/$folder/back.qmz") == 2 ]] || fail "import from '$folder' failed"
done

# A name with %d is that one file, never a numbered sequence: clip1.png and clip2.png beside it
# are not read (they are 4 rows high; the file itself is 64).
ffmpeg -v error -nostdin -f lavfi -i color=c=red:s=256x4 -frames:v 2 -y seq%d.png ||
    fail "ffmpeg could not make the sequence"
mv seq1.png clip1.png && mv seq2.png clip2.png
ffmpeg -v error -nostdin -f lavfi -i color=c=blue:s=256x64 -frames:v 1 -update 1 -y one.png
mv one.png "clip%d.png"
conv import "clip%d.png" pattern.qmz
[[ $status -eq 0 ]] || fail "import of 'clip%d.png' exited $status: $(cat "$work/err")"
"$qmzconv" info pattern.qmz | grep -q "frame height: *64 rows" ||
    fail "'clip%d.png' was not read as itself: $("$qmzconv" info pattern.qmz | tr '\n' ' ')"

# --- URL forms and other non-files: refused at once, nothing opened -------------------------------
# A listener that accepts and never answers: an HTTP client reaching it would wait forever. It
# takes one connection and writes whether it was the test's own, made once every run has ended.
port_file=$work/port
python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
s.settimeout(60)
try:
    c, _ = s.accept()
    c.settimeout(10)
    first = c.recv(len(b"marker"))
except OSError:
    first = b""
open(sys.argv[2], "w").write("marker" if first == b"marker" else "another")
' "$port_file" "$work/first" &
listener_pid=$!
for _ in $(seq 100); do
    [[ -s $port_file ]] && break
    sleep 0.1
done
port=$(cat "$port_file")
free_port=$((port + 1))
printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nhttp://127.0.0.1:%s/a.ts\n#EXT-X-ENDLIST\n' \
    "$port" >list.m3u8
printf 'ffconcat version 1.0\nfile clip.mkv\nfile clip.mkv\n' >list.ffconcat
printf 'v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video %s RTP/AVP 96\na=rtpmap:96 H264/90000\n' \
    "$port" >stream.sdp
mkfifo fifo.mkv
refusals=(
    "never URLs such as http:|http://127.0.0.1:$port/clip.mkv"
    "never URLs such as tcp:|tcp://127.0.0.1:$free_port?listen"
    "never URLs such as tcp:|tcp://127.0.0.1:$port"
    "never URLs such as udp:|udp://127.0.0.1:$free_port"
    "never URLs such as pipe:|pipe:"
    "never URLs such as pipe:|pipe:0"
    "never URLs such as concat:|concat:clip.mkv|clip.mkv"
    "never URLs such as file:|file:clip.mkv"
    "list of other files or streams|list.m3u8"
    "list of other files or streams|list.ffconcat"
    "list of other files or streams|stream.sdp"
    "it is a FIFO|fifo.mkv"
    "it is a character device|/dev/zero"
)
for case in "${refusals[@]}"; do
    expected=${case%%|*}
    name=${case#*|}
    rm -f out.qmz
    # Standard input holds a good video, which "pipe:" must not read.
    timeout -s KILL "$bound" "$qmzconv" import "$name" out.qmz <clip.mkv >/dev/null 2>"$work/err"
    status=$?
    [[ $status -eq 1 ]] || fail "import of '$name' exited $status, expected 1: $(cat "$work/err")"
    [[ $(wc -l <"$work/err") -eq 1 ]] || fail "import of '$name' printed: $(cat "$work/err")"
    grep -q -F -e "$name: " "$work/err" || fail "import of '$name' does not name it: $(cat "$work/err")"
    grep -q -F -e "$expected" "$work/err" ||
        fail "import of '$name' lacks '$expected': $(cat "$work/err")"
    [[ -e out.qmz ]] && fail "import of '$name' wrote out.qmz"
done
# The listener saw nothing. It takes connections in the order they were made, and a connection to
# 127.0.0.1 is made by the time connect returns, so one a run made would come before this one,
# made after every run has ended.
python3 -c '
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as c:
    c.sendall(b"marker")
' "$port" 2>/dev/null
wait "$listener_pid"
listener_pid=
[[ $(cat "$work/first" 2>/dev/null) == marker ]] ||
    fail "something connected to the listener on 127.0.0.1:$port"

# --- the options that shape import: bad values are usage errors ---------------------------------
for args in "--fit wide" "--fit" "--scale cubic" "--scale"; do
    read -r -a words <<<"$args"
    conv import clip.mkv out.qmz "${words[@]}"
    [[ $status -eq 2 ]] || fail "import $args exited $status, expected 2"
    grep -q -F -e "${words[0]}" "$work/err" || fail "import $args: $(cat "$work/err")"
done
conv export clip.qmz out.gif --fit pad
[[ $status -eq 2 ]] || fail "export --fit exited $status, expected 2"
"$qmzconv" --help >"$work/help"
for word in --fit --scale pad crop stretch nearest bicubic lanczos; do
    grep -q -F -e "$word" "$work/help" || fail "--help does not mention $word"
done

exit_if_failed
echo "all qmzconv name checks passed"
