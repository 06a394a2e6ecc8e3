#!/usr/bin/env bash
# Runs the real qmzconv executable the way a person or a script would: the help, info, a good run
# of each direction, and a table of bad inputs, each of which must give one line on standard
# error naming the file and the reason, a non-zero exit and no output left behind. Also Ctrl+C in
# the middle of a run, and the progress line, which only a terminal gets.
# Usage: qmzconv_cli_test.sh PATH_TO_QMZCONV PATH_TO_QMZMAKE
set -uo pipefail

if [[ $# -ne 2 || ! -x $1 || ! -x $2 ]]; then
    echo "usage: $0 PATH_TO_QMZCONV PATH_TO_QMZMAKE" >&2
    exit 2
fi
qmzconv=$(realpath "$1")
qmzmake=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/qmzconv_cli_test.XXXXXX") || exit 1
chmod 755 "$work"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf -- "$work"' EXIT

source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

# Inputs, made once, outside the folder each run starts in.
inputs=$work/inputs
mkdir -p "$inputs"
"$qmzmake" --height 32 --frames 6 --pattern testcard "$inputs/clip.qmz" >/dev/null ||
    fail "qmzmake could not make the sample"
head -c 1023 "$inputs/clip.qmz" >"$inputs/short.qmz"
head -c 1024 "$inputs/clip.qmz" >"$inputs/nowhole.qmz"
# Plain text: no format FFmpeg knows. (Not random bytes, which it now and then takes for MP3,
# nor a .bin name, which it reads as binary text art, a video.)
for _ in $(seq 200); do echo "not a video, only words"; done >"$inputs/notes.dat"
"$qmzconv" export "$inputs/clip.qmz" "$inputs/clip.mkv" >/dev/null || fail "could not make clip.mkv"
mkdir "$inputs/folder.qmz"
# Files of other formats, whose first bytes say so.
"$qmzconv" export "$inputs/clip.qmz" "$inputs/clip.gif" >/dev/null || fail "could not make clip.gif"
"$qmzconv" export "$inputs/clip.qmz" "$inputs/clip.mp4" >/dev/null || fail "could not make clip.mp4"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=320x240 -frames:v 1 -y "$inputs/pic.png" ||
    fail "ffmpeg could not make pic.png"
cp "$inputs/pic.png" "$inputs/named.qmz"
unreadable=$inputs/unreadable.qmz
cp "$inputs/clip.qmz" "$unreadable"
chmod 000 "$unreadable"

# Each run gets an empty folder as its working directory, so anything it leaves behind shows.
run() {
    rm -rf -- "$work/run"
    mkdir -- "$work/run"
    (cd "$work/run" && "$qmzconv" "$@" >"$work/stdout" 2>"$work/stderr")
    status=$?
}

# --- help and version ---------------------------------------------------------------------------
for help in --help -h; do
    run "$help"
    [[ $status -eq 0 ]] || fail "$help exited $status, expected 0"
    for word in info export import --zoom --frames --height --dither --no-dither --full-dither --quiet \
        --version .gif .mkv .png .mp4 "Exit status" --to --output-dir --jobs SIGHUP SIGQUIT \
        read-only; do
        grep -q -F -e "$word" "$work/stdout" || fail "$help does not mention $word"
    done
    [[ -s $work/stderr ]] && fail "$help wrote to stderr: $(cat "$work/stderr")"
done
# A person's help names no file of the project's sources.
for help in --help "thumbnail --help"; do
    read -r -a args <<<"$help"
    run "${args[@]}"
    source_names=$(grep -n -E '(^|[ (])(bench|tools|tests|docs|cli|video|player|ui|web|fuzz|scripts)/|[a-z_]+\.(cpp|h|sh|cmake)\b' "$work/stdout")
    [[ -z $source_names ]] || fail "'qmzconv $help' names source files: $source_names"
done
run --version
# The same form as the other programs', which help2man reads for the man page.
[[ $status -eq 0 ]] || fail "--version exited $status, expected 0"
head -1 "$work/stdout" | grep -q -x -E 'qmzconv \(Quimzel player\) [0-9]+\.[0-9]+\.[0-9]+' ||
    fail "--version's first line is '$(head -1 "$work/stdout")'"

# --- info -----------------------------------------------------------------------------------------
run info "$inputs/clip.qmz"
[[ $status -eq 0 ]] || fail "info on a playable file exited $status"
grep -q "frame count: *6$" "$work/stdout" || fail "info lacks the frame count: $(cat "$work/stdout")"
grep -q "duration: *0.468 s" "$work/stdout" || fail "info lacks the duration"
run info "$inputs/nowhole.qmz"
[[ $status -eq 1 ]] || fail "info on a refused file exited $status, expected 1"
grep -q -F "nowhole.qmz: the player refuses it: holds no whole frame" "$work/stderr" ||
    fail "info on a refused file gives no reason: $(cat "$work/stderr")"

# A file that starts as another format does: the layout as the player would take it, then a line
# naming the format and the command that imports it, and exit 1; export refuses it before any
# work. Each case: the file, then what it is.
other_cases=(
    "pic.png|a PNG picture"
    "named.qmz|a PNG picture"
    "clip.gif|a GIF picture"
    "clip.mp4|an MP4 video"
    "clip.mkv|a Matroska video"
)
for case in "${other_cases[@]}"; do
    IFS='|' read -r name format <<<"$case"
    target=$inputs/${name%.*}.qmz
    [[ $name == *.qmz ]] && target=$inputs/${name%.*}-imported.qmz
    expected="qmzconv: $inputs/$name: $format, not a QMZ video; to convert it: qmzconv import $inputs/$name $target"
    run info "$inputs/$name"
    [[ $status -eq 1 ]] || fail "info on $name exited $status, expected 1"
    grep -q "file size:" "$work/stdout" || fail "info on $name shows no layout: $(cat "$work/stdout")"
    [[ $(cat "$work/stderr") == "$expected" ]] ||
        fail "info on $name says '$(cat "$work/stderr")', expected '$expected'"
    run export "$inputs/$name" out.gif
    [[ $status -eq 1 ]] || fail "export of $name exited $status, expected 1"
    [[ $(cat "$work/stderr") == "$expected" ]] ||
        fail "export of $name says '$(cat "$work/stderr")', expected '$expected'"
    [[ -z $(ls -A "$work/run") ]] || fail "export of $name left: $(ls -A "$work/run")"
done

# The count and the tail at the edges: exactly the most frames a file can hold is not capped;
# whole records beyond that are noted apart from the bytes after the last one; one row is a row.
# Sparse files, so a terabyte costs nothing. Each case: the qmzmake height, the size in records
# after the header (and extra bytes), then lines info must print.
info_cases=(
    "0|2147483647 0|frame count: *2147483647$|tail bytes: *0$|!capped"
    "0|2147483650 100|frame count: *2147483647$|tail bytes: *100$|capped at 2147483647; the 3 whole frames after it are not played"
    "0|2147483648 0|tail bytes: *0$|the 1 whole frame after it is not played"
    "1|2 5|frame height: *1 row of 256 pixels$|tail bytes: *5$|!capped"
)
for case in "${info_cases[@]}"; do
    IFS='|' read -r height size_spec checks <<<"$case"
    read -r records extra <<<"$size_spec"
    "$qmzmake" --height "$height" --frames 1 "$work/edge.qmz" >/dev/null
    truncate -s $((512 + records * (512 + 256 * height) + extra)) "$work/edge.qmz"
    "$qmzconv" info "$work/edge.qmz" >"$work/stdout" 2>&1
    IFS='|' read -r -a wanted <<<"$checks"
    for check in "${wanted[@]}"; do
        if [[ $check == !* ]]; then
            grep -q -e "${check#!}" "$work/stdout" && fail "info ($case) says '${check#!}'"
        else
            grep -q -e "$check" "$work/stdout" || fail "info ($case) lacks '$check': $(cat "$work/stdout")"
        fi
    done
done
rm -f "$work/edge.qmz"

# --- bad arguments: exit 2 and a hint -------------------------------------------------------------
usage_cases=(
    "no command given (choose info, export, import or thumbnail)|"
    "unknown command 'play' (choose info, export, import or thumbnail)|play a.qmz"
    "thumbnail comes first, before its own options|-q thumbnail a.qmz b.png"
    "needs IN and OUT|export a.qmz"
    "needs one file|info a.qmz b.qmz"
    "--zoom|export a.qmz b.gif --zoom 0"
    "--zoom|export a.qmz b.gif --zoom 17"
    "--frames|export a.qmz b.gif --frames 3"
    "--frames|export a.qmz b.gif --frames 0-2"
    "--frames|export a.qmz b.gif --frames 5-2"
    "--frames 5-3: the first frame, 5, may not come after the last, 3|export a.qmz b.gif --frames 5-3"
    "--height|import a.mkv b.qmz --height 256"
    "--height|import a.mkv b.qmz --height 0"
    "--still needs a time, as 90, 1.5 or 1:30, got '0'|import a.png b.qmz --still 0"
    "--start needs a time|import a.mkv b.qmz --start 1:60"
    "--length needs a time|import a.mkv b.qmz --length 5s"
    "does not apply|export a.qmz b.gif --start 5"
    "does not apply|import a.mkv b.qmz --zoom 2"
    "does not apply|export a.qmz b.gif --no-dither"
    "does not apply|export a.qmz b.gif --full-dither"
    "unknown option|export a.qmz b.gif --bogus"
    "--to needs -o|export --to gif a.qmz"
    "-o needs --to|export -o out a.qmz"
    "unknown format 'bmp' for --to (choose gif, mkv, png or mp4)|export --to bmp -o . a.qmz"
    "--to needs the name of one format, such as gif, got 'gif/'|export --to gif/ -o . a.qmz"
    "--to needs the name of one format, such as gif, got 'a/b'|export --to a/b -o . a.qmz"
    "--to needs the name of one format, such as gif, got '/'|export --to / -o . a.qmz"
    "--to needs the name of one format, such as gif, got 'gif.mkv'|export --to gif.mkv -o . a.qmz"
    "--to needs the name of one format, such as gif, got 'qmz/'|import --to qmz/ -o . a.mkv"
    "unknown format 'gif' for --to (choose qmz)|import --to gif -o . a.mkv"
    "-j needs a whole number from 1 to 64|export --to gif -o . -j 0 a.qmz"
    "--jobs needs a whole number from 1 to 64|export --to gif -o . --jobs 65 a.qmz"
    "-j applies only to many files|export -j 2 a.qmz b.gif"
    "needs at least one file|export --to gif -o ."
    "do not apply to info|info --to gif -o . a.qmz"
)
check_usage_errors qmzconv "$work/run" "${usage_cases[@]}"

# --- bad input: exit 1, one line naming the file and the reason, nothing left -------------------
# Each line: the text the one error line must contain, then the arguments. OUT is always inside
# the run's own folder (or a folder below it), so a leftover shows.
bad_cases=(
    "$inputs/missing.qmz: No such file or directory|export $inputs/missing.qmz out.gif"
    "$inputs/missing.mkv: No such file or directory|import $inputs/missing.mkv out.qmz"
    "$inputs/folder.qmz: it is a directory|export $inputs/folder.qmz out.gif"
    "$inputs/notes.dat: not a video|import $inputs/notes.dat out.qmz"
    "$inputs/clip.qmz: it is already a QMZ file (6 frame(s) of 256x32); to make another format of it: qmzconv export|import $inputs/clip.qmz out.qmz"
    "$inputs/short.qmz: shorter than 1024 bytes|export $inputs/short.qmz out.mkv"
    "$inputs/nowhole.qmz: holds no whole frame|export $inputs/nowhole.qmz out.png"
    "out.avi: unknown output extension '.avi'|export $inputs/clip.qmz out.avi"
    "out: no extension to tell the format by; name it out.gif, out.mkv, out.png or out.mp4|export $inputs/clip.qmz out"
    "back: no extension to tell the format by; name it back.qmz|import $inputs/clip.mkv back"
    "out.gif: unknown output extension '.gif'|import $inputs/clip.mkv out.gif"
    "cannot write 'no/out.gif': No such file or directory|export $inputs/clip.qmz no/out.gif"
    "cannot write 'no/out.qmz': No such file or directory|import $inputs/clip.mkv no/out.qmz"
    "$inputs/clip.qmz: frames 5-9 are outside the file's 1-6|export $inputs/clip.qmz out.gif --frames 5-9"
)
check_bad() {
    local expected=$1 label=$2
    [[ $status -eq 1 ]] || fail "'$label' exited $status, expected 1"
    [[ $(wc -l <"$work/stderr") -eq 1 ]] ||
        fail "'$label' printed $(wc -l <"$work/stderr") lines: $(cat "$work/stderr")"
    grep -q "^qmzconv: " "$work/stderr" || fail "'$label' error does not start with the program"
    grep -q -F -e "$expected" "$work/stderr" ||
        fail "'$label' stderr lacks '$expected': $(cat "$work/stderr")"
}
for case in "${bad_cases[@]}"; do
    expected=${case%%|*}
    read -r -a args <<<"${case#*|}"
    run "${args[@]}"
    label="qmzconv ${args[*]}"
    check_bad "$expected" "$label"
    [[ -z $(ls -A "$work/run") ]] || fail "'$label' left: $(ls -A "$work/run")"
done

# Permissions mean nothing to root; as_unprivileged.sh runs this script again as 'nobody'.
if [[ $(id -u) -ne 0 ]]; then
    run export "$unreadable" out.gif
    check_bad "$unreadable: Permission denied" "export of an unreadable file"
    [[ -z $(ls -A "$work/run") ]] || fail "export of an unreadable file left files"
    for direction in "export $inputs/clip.qmz" "import $inputs/clip.mkv"; do
        read -r -a args <<<"$direction"
        rm -rf -- "$work/locked"
        mkdir -- "$work/locked"
        chmod 555 "$work/locked"
        out=$work/locked/out.qmz
        [[ ${args[0]} == export ]] && out=$work/locked/out.gif
        run "${args[@]}" "$out"
        check_bad "Permission denied" "$direction into a read-only folder"
        [[ -z $(ls -A "$work/locked") ]] || fail "$direction left files in a read-only folder"
    done
else
    echo "as root: permission cases left to the unprivileged run"
fi

# --- good runs: output in place, nothing else left, quiet on a non-terminal ----------------------
# Each case: the files left | the one line standard output must hold | the arguments.
good_cases=(
    "clip.gif|qmzconv: wrote clip.gif (6 frames of 256x32)|export $inputs/clip.qmz clip.gif"
    "clip.mkv|qmzconv: wrote clip.mkv (2 frames of 768x96)|export $inputs/clip.qmz clip.mkv --zoom 3 --frames 5-"
    "clip.mp4|qmzconv: wrote clip.mp4 (6 frames of 512x64)|export $inputs/clip.qmz clip.mp4"
    "clip-00002.png clip-00003.png|qmzconv: wrote clip-00002.png to clip-00003.png (2 frames of 256x32)|export $inputs/clip.qmz clip.png --frames 2-3"
    "back.qmz|qmzconv: wrote back.qmz (6 frames of 256x32, 52736 bytes)|import $inputs/clip.mkv back.qmz"
)
for case in "${good_cases[@]}"; do
    IFS='|' read -r expected written arguments <<<"$case"
    read -r -a args <<<"$arguments"
    run "${args[@]}"
    label="qmzconv ${args[*]}"
    [[ $status -eq 0 ]] || fail "'$label' exited $status: $(cat "$work/stderr")"
    [[ $(ls -A "$work/run" | tr '\n' ' ') == "$expected " ]] ||
        fail "'$label' left '$(ls -A "$work/run" | tr '\n' ' ')', expected '$expected '"
    [[ -s $work/stderr ]] && fail "'$label' wrote to a non-terminal stderr: $(cat "$work/stderr")"
    [[ $(cat "$work/stdout") == "$written" ]] ||
        fail "'$label' said '$(cat "$work/stdout")', expected '$written'"
done
(cd "$work/run" && "$qmzconv" info back.qmz >"$work/stdout" 2>&1)
grep -q "frame count: *6$" "$work/stdout" || fail "import gave $(grep count "$work/stdout")"

# --- many files: -o OUTDIR --to FORMAT, each failure on its own line, a summary, exit 1 if any ----
mkdir -p "$inputs/a" "$inputs/b"
cp "$inputs/clip.qmz" "$inputs/a/same.qmz"
cp "$inputs/clip.qmz" "$inputs/b/same.qmz"
cp "$inputs/clip.qmz" "$inputs/two.qmz"
# A folder of pictures, imported as one sequence and named after the folder.
mkdir -p "$inputs/frames"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=64x48:r=25 -frames:v 3 "$inputs/frames/%02d.png" ||
    fail "ffmpeg could not make the pictures"
# Each case: the exit status | the files OUTDIR must hold | the lines stderr must hold, split by
# ';' (the summary among them) | the arguments (OUTDIR is out, made empty for each run).
batch_cases=(
    "0|clip.gif two.gif|2 of 2 files converted|export --to gif -o out -j 2 $inputs/clip.qmz $inputs/two.qmz"
    "0|clip.qmz|1 of 1 files converted|import --to QMZ --output-dir=out $inputs/clip.mkv"
    "0|clip-00001.png clip-00002.png clip-00003.png clip-00004.png clip-00005.png clip-00006.png|1 of 1 files converted|export --to png -o out $inputs/clip.qmz"
    "1|clip.mkv two.mkv|$inputs/missing.qmz: No such file or directory;$inputs/nowhole.qmz: holds no whole frame;2 of 4 files converted, 2 failed|export --to mkv -o out --jobs 3 $inputs/missing.qmz $inputs/clip.qmz $inputs/nowhole.qmz $inputs/two.qmz"
    "1|same.gif|out/same.gif: also the output for $inputs/a/same.qmz;1 of 2 files converted, 1 failed|export --to gif -o out $inputs/a/same.qmz $inputs/b/same.qmz"
    "1|clip.gif|out/clip.gif: also the output for $inputs/clip.qmz;1 of 2 files converted, 1 failed|export --to gif -o out $inputs/clip.qmz $inputs/../inputs/./clip.qmz"
    "0|frames.qmz|1 of 1 files converted|import --to qmz -o out $inputs/frames/"
    "0|frames.qmz|1 of 1 files converted|import --to qmz -o out $inputs/frames/."
    "0|frames.qmz|1 of 1 files converted|import --to qmz -o out $inputs/frames/../frames"
    "1|clip.qmz|/: has no name of its own to name its output after;1 of 2 files converted, 1 failed|import --to qmz -o out / $inputs/clip.mkv"
    "1|clip.qmz|$inputs/notes.dat: not a video;1 of 2 files converted, 1 failed|import --to qmz -o out -j 2 $inputs/notes.dat $inputs/clip.mkv"
)
for case in "${batch_cases[@]}"; do
    IFS='|' read -r expected_status expected_files expected_lines arguments <<<"$case"
    read -r -a args <<<"$arguments"
    rm -rf -- "$work/run"
    mkdir -p -- "$work/run/out"
    (cd "$work/run" && "$qmzconv" "${args[@]}" >"$work/stdout" 2>"$work/stderr")
    status=$?
    label="qmzconv ${args[*]}"
    [[ $status -eq $expected_status ]] ||
        fail "'$label' exited $status, expected $expected_status: $(cat "$work/stderr")"
    [[ $(ls -A "$work/run/out" | tr '\n' ' ') == "$expected_files " ]] ||
        fail "'$label' made '$(ls -A "$work/run/out" | tr '\n' ' ')', expected '$expected_files '"
    [[ $(ls -A "$work/run") == out ]] || fail "'$label' left $(ls -A "$work/run")"
    IFS=';' read -r -a lines <<<"$expected_lines"
    for line in "${lines[@]}"; do
        grep -q -F -e "qmzconv: $line" "$work/stderr" ||
            fail "'$label' stderr lacks the line 'qmzconv: $line': $(cat "$work/stderr")"
    done
    [[ $(wc -l <"$work/stderr") -eq ${#lines[@]} ]] ||
        fail "'$label' printed other lines too: $(cat "$work/stderr")"
done
run export --to gif -o nowhere "$inputs/clip.qmz"
check_bad "nowhere: not a folder" "many files into a missing folder"

# "." is the folder it stands for, named by its own name.
rm -rf -- "$work/run"
mkdir -p -- "$work/run/out"
(cd "$inputs/frames" && "$qmzconv" import --to qmz -o "$work/run/out" . >"$work/stdout" 2>"$work/stderr")
status=$?
[[ $status -eq 0 && $(ls -A "$work/run/out") == frames.qmz ]] ||
    fail "import of '.' exited $status and made '$(ls -A "$work/run/out")': $(cat "$work/stderr")"

# Two names that a link makes one file: the second is refused, and the first one's result stays.
# b.gif is an old file and a.gif a link to it, so a.qmz's output is b.gif too.
rm -rf -- "$work/run"
mkdir -p -- "$work/run/out"
cp "$inputs/clip.qmz" "$work/run/a.qmz"
"$qmzmake" --height 8 --frames 2 "$work/run/b.qmz" >/dev/null
echo "an old file" >"$work/run/out/b.gif"
ln -s b.gif "$work/run/out/a.gif"
(cd "$work/run" && "$qmzconv" export --to gif -o out a.qmz b.qmz >"$work/stdout" 2>"$work/stderr")
status=$?
label="export --to gif of two inputs whose outputs a link joins"
[[ $status -eq 1 ]] || fail "$label exited $status, expected 1: $(cat "$work/stderr")"
expected="qmzconv: out/b.gif: the same file as out/a.gif, also the output for a.qmz; rename one of them
qmzconv: 1 of 2 files converted, 1 failed"
[[ $(cat "$work/stderr") == "$expected" ]] || fail "$label says: $(cat "$work/stderr")"
[[ -L $work/run/out/a.gif ]] || fail "$label did not leave the link a link"
cmp -s "$work/run/out/b.gif" "$inputs/clip.gif" || fail "$label lost a.qmz's result"

# -j is lowered when the memory free cannot hold that many conversions at once. MKV at zoom 16 of
# 255 rows needs gigabytes each, so 64 of them ask for more than any machine here has; every
# output is a folder, which is refused before any work, so nothing is encoded.
rm -rf -- "$work/run"
mkdir -p -- "$work/run/out" "$work/run/in"
"$qmzmake" --height 255 --frames 1 "$work/run/in/tall.qmz" >/dev/null
for n in $(seq 64); do
    ln "$work/run/in/tall.qmz" "$work/run/in/$n.qmz"
    mkdir "$work/run/out/$n.mkv"
done
rm "$work/run/in/tall.qmz"
(cd "$work/run" && "$qmzconv" export --to mkv --zoom 16 -j 64 -o out in/*.qmz >"$work/stdout" \
    2>"$work/stderr")
status=$?
available_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
lowered=$(grep -E "^qmzconv: converting [0-9]+ files at once, not 64: each MKV export at zoom 16 of 255 rows may take up to [0-9.]+ GiB, and [0-9.]+ [GM]iB of memory is free$" "$work/stderr")
if ((available_kib < 128 * 1024 * 1024)); then
    [[ -n $lowered ]] || fail "-j 64 of large MKVs was not lowered: $(head -3 "$work/stderr")"
    [[ $(grep -c "converting" "$work/stderr") -eq 1 ]] ||
        fail "the lowered -j was said $(grep -c "converting" "$work/stderr") times, not once"
fi
[[ $status -eq 1 && $(grep -c "it is a directory" "$work/stderr") -eq 64 ]] ||
    fail "the 64 refused outputs: exit $status, $(grep -c "it is a directory" "$work/stderr") refusals"
# Small conversions are not held back.
run export --to gif -o . -j 64 "$inputs/clip.qmz" "$inputs/two.qmz"
grep -q "at once" "$work/stderr" && fail "-j lowered for two small GIFs: $(cat "$work/stderr")"

# --- progress: shown on a terminal, silenced by --quiet -----------------------------------------
if command -v script >/dev/null; then
    for quiet in "" --quiet; do
        rm -f "$work/tty.gif" "$work/typescript"
        script -q -e -c "'$qmzconv' export '$inputs/clip.qmz' '$work/tty.gif' $quiet" \
            "$work/typescript" >/dev/null 2>&1 </dev/null
        [[ -s $work/tty.gif ]] || fail "export on a terminal ($quiet) wrote nothing"
        if [[ -z $quiet ]]; then
            grep -a -q "6/6 frames, [0-9]* fps" "$work/typescript" ||
                fail "no progress line on a terminal: $(tr '\r' '\n' <"$work/typescript")"
        elif tr '\r' '\n' <"$work/typescript" | grep -a -v "^qmzconv: wrote " | grep -a -q "frames"; then
            fail "--quiet still showed progress"
        fi
    done
    # On a terminal narrower than the line, its last parts are left out whole (never cut inside a
    # word, as "0:03 lef" would be) until it fits in the width less one column, so every redraw
    # stays on its one line instead of wrapping onto new ones. Each case: the terminal's width,
    # then the line the run ends with, before its speed.
    for case in "12|6/6 frames" "16|6/6 frames"; do
        IFS='|' read -r width last <<<"$case"
        rm -f "$work/tty.gif" "$work/typescript"
        script -q -e -c "stty cols $width; '$qmzconv' export '$inputs/clip.qmz' '$work/tty.gif'" \
            "$work/typescript" >/dev/null 2>&1 </dev/null
        # The drawn lines, each what follows a carriage return, without the erase-to-end codes,
        # the lines script itself writes around the run and the line saying what was written.
        tr '\r\n' '\n\n' <"$work/typescript" | sed 's/\x1b\[K//g' |
            grep -a -v -e '^$' -e '^Script ' -e '^qmzconv: wrote ' >"$work/drawn"
        grep -a -q -x "$last" "$work/drawn" ||
            fail "$width columns: no line '$last': $(cat "$work/drawn")"
        long=$(awk -v width="$width" 'length >= width' "$work/drawn")
        [[ -z $long ]] || fail "$width columns: lines of $width columns or more: $long"
        cut=$(grep -a -v -x -E '[0-9]+/6 frames(, [0-9]+ fps(, [0-9]+:[0-9]{2} left)?)?' "$work/drawn")
        [[ -z $cut ]] || fail "$width columns: lines cut inside a part: $cut"
    done
else
    echo "no 'script' program: progress on a terminal not checked"
fi

# --- Ctrl+C: clean up, exit non-zero --------------------------------------------------------------
# An import of two minutes of video with a new picture at every tick runs for seconds; it is
# interrupted once its temporary folder exists, so it is surely in the middle of writing.
if command -v ffmpeg >/dev/null; then
    rm -rf -- "$work/run"
    mkdir -- "$work/run"
    ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=256x192:r=13 -t 120 -c:v mpeg4 -q:v 5 \
        -y "$work/feed.mkv" || fail "ffmpeg could not make the long video"
    (cd "$work/run" && exec "$qmzconv" import "$work/feed.mkv" out.qmz 2>"$work/stderr") &
    converter=$!
    # Waits for frames in the temporary file, not for a time.
    for _ in $(seq 600); do
        [[ -s $(compgen -G "$work/run/.qmzconv-*/data.qmz") ]] && break
        sleep 0.1
    done
    kill -INT "$converter"
    wait "$converter"
    status=$?
    [[ $status -eq 130 ]] || fail "Ctrl+C exited $status, expected 130"
    grep -q -F "qmzconv: out.qmz: interrupted; nothing written" "$work/stderr" ||
        fail "Ctrl+C message: $(cat "$work/stderr")"
    [[ -z $(ls -A "$work/run") ]] || fail "Ctrl+C left: $(ls -A "$work/run")"
else
    fail "ffmpeg is missing (scripts/deps.sh installs it)"
fi

exit_if_failed
echo "all qmzconv command-line checks passed"
