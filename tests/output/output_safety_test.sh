#!/usr/bin/env bash
# What qmzconv and qmzmake may do to the files a person already has, through the real programs:
#  - outputs that must not be replaced (the input under any name, a folder, a FIFO, a read-only
#    file, a PNG frame name that is taken) are refused before any work, and every file that was
#    there is left exactly as it was;
#  - a symbolic link as the output stays a link;
#  - each of SIGINT, SIGTERM, SIGHUP and SIGQUIT, once or many times over, stops a run with
#    nothing left behind and the signal's exit status, and a background job of a script keeps
#    the SIGINT its shell ignored;
#  - a temporary folder left by a killed run is removed by the next run.
# Every wait is for a file or a process, never a fixed time.
# Usage: output_safety_test.sh PATH_TO_QMZCONV PATH_TO_QMZMAKE
set -uo pipefail
shopt -s extglob

if [[ $# -ne 2 || ! -x $1 || ! -x $2 ]]; then
    echo "usage: $0 PATH_TO_QMZCONV PATH_TO_QMZMAKE" >&2
    exit 2
fi
qmzconv=$(realpath "$1")
qmzmake=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/output_safety_test.XXXXXX") || exit 1
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    chmod -R u+rwx "$work" 2>/dev/null
    rm -rf -- "$work"
}
trap cleanup EXIT

source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

inputs=$work/inputs
mkdir -p "$inputs"
# A folder on another file system, for links that lead off this one.
shm=$(mktemp -d /dev/shm/output_safety_test.XXXXXX) || fail "no folder in /dev/shm"
trap 'cleanup; rm -rf -- "$shm"' EXIT
"$qmzmake" --height 32 --frames 6 "$inputs/clip.qmz" >/dev/null || fail "could not make clip.qmz"
"$qmzconv" export "$inputs/clip.qmz" "$inputs/clip.mkv" || fail "could not make clip.mkv"
# A long input that costs no disk: one real header, then sparse zeros, which are black frames.
"$qmzmake" --height 255 --frames 1 "$inputs/long.qmz" >/dev/null && truncate -s 20G "$inputs/long.qmz" ||
    fail "could not make long.qmz"

# Every entry below the current folder with its type, mode and contents, to compare before and
# after a run.
snapshot() {
    find . -mindepth 1 -printf '%p %y %m\n' | sort
    find . -type f -exec md5sum {} + | sort
    find . -type l -printf '%p -> %l\n' | sort
}

# --- refused outputs: exit 1, one line naming the output and why, nothing changed ----------------
# Each case: the text of the one error line | the commands that set up the run's folder (clip.qmz
# and clip.mkv are there already) | the program and its arguments. An input that is a FIFO with
# no writer shows that the output is checked first: opening the input would wait for ever.
refusals=(
    "clip.gif: it is the input file|cp clip.qmz clip.gif|qmzconv export clip.gif clip.gif"
    "same.gif: it is the same file as the input 'clip.qmz'|ln clip.qmz same.gif|qmzconv export clip.qmz same.gif"
    "link.gif: it is the same file as the input 'clip.qmz'|ln -s clip.qmz link.gif|qmzconv export clip.qmz link.gif"
    "clip.gif: it is the same file as the input 'link.gif'|cp clip.qmz clip.gif; ln -s clip.gif link.gif|qmzconv export link.gif clip.gif"
    "v.qmz: it is the input file|cp clip.mkv v.qmz|qmzconv import v.qmz v.qmz"
    "v.qmz: it is the same file as the input 'clip.mkv'|ln clip.mkv v.qmz|qmzconv import clip.mkv v.qmz"
    "out-00002.png: it is the input file|cp clip.qmz out-00002.png|qmzconv export out-00002.png out.png"
    "dir.gif: it is a directory|mkdir dir.gif|qmzconv export clip.qmz dir.gif"
    "dir.qmz: it is a directory|mkdir dir.qmz|qmzconv import clip.mkv dir.qmz"
    "dir.qmz: it is a directory|mkdir dir.qmz; mkfifo never.mkv|qmzconv import never.mkv dir.qmz"
    "dir.qmz: it is a directory|mkdir dir.qmz|qmzmake dir.qmz"
    "fifo.gif: it is not a regular file|mkfifo fifo.gif|qmzconv export clip.qmz fifo.gif"
    "fifo.qmz: it is not a regular file|mkfifo fifo.qmz|qmzmake fifo.qmz"
    "ro.gif: it is read-only|echo mine >ro.gif; chmod 444 ro.gif|qmzconv export clip.qmz ro.gif"
    "ro.qmz: it is read-only|echo mine >ro.qmz; chmod 444 ro.qmz|qmzconv import clip.mkv ro.qmz"
    "ro.qmz: it is read-only|echo mine >ro.qmz; chmod 444 ro.qmz|qmzmake ro.qmz"
    "out-00005.png: it is a directory|for i in 1 2 3 4; do echo old \$i >out-0000\$i.png; done; mkdir out-00005.png|qmzconv export clip.qmz out.png"
    "out-00003.png: it is read-only|for i in 1 2 3 4; do echo old \$i >out-0000\$i.png; done; chmod 444 out-00003.png|qmzconv export clip.qmz out.png"
    "gone.gif: it is a symbolic link to a file that does not exist|ln -s nothing gone.gif|qmzconv export clip.qmz gone.gif"
    "clip.qmz: it is the input file|true|qmzconv thumbnail clip.qmz clip.qmz"
    "hard.png: it is the same file as the input 'clip.qmz'|ln clip.qmz hard.png|qmzconv thumbnail clip.qmz hard.png"
    "link.png: it is the same file as the input 'clip.qmz'|ln -s clip.qmz link.png|qmzconv thumbnail clip.qmz link.png"
    "ro.png: it is read-only|echo mine >ro.png; chmod 444 ro.png|qmzconv thumbnail clip.qmz ro.png"
    "dir.png: it is a directory|mkdir dir.png|qmzconv thumbnail clip.qmz dir.png"
    "fifo.png: it is not a regular file|mkfifo fifo.png|qmzconv thumbnail clip.qmz fifo.png"
    "/dev/null: it is not a regular file|true|qmzconv thumbnail clip.qmz /dev/null"
    "gone.png: it is a symbolic link to a file that does not exist|ln -s nothing gone.png|qmzconv thumbnail clip.qmz gone.png"
    "out-00002.png: it is a symbolic link to another file system|echo x >\$shm/x.png; ln -s \$shm/x.png out-00002.png|qmzconv export clip.qmz out.png"
)
for case in "${refusals[@]}"; do
    IFS='|' read -r expected setup command <<<"$case"
    read -r -a args <<<"$command"
    program=$qmzconv
    [[ ${args[0]} == qmzmake ]] && program=$qmzmake
    rm -rf -- "$work/run"
    mkdir -- "$work/run"
    (
        cd "$work/run" || exit 1
        cp "$inputs/clip.qmz" "$inputs/clip.mkv" .
        eval "$setup"
        snapshot >"$work/before"
        # A program that hangs here (on a FIFO, say) fails the case rather than the whole test.
        timeout -s KILL 60 "$program" "${args[@]:1}" >"$work/stdout" 2>"$work/stderr"
        echo $? >"$work/status"
        snapshot >"$work/after"
    )
    label="${args[*]} (after: $setup)"
    status=$(cat "$work/status")
    [[ $status -eq 1 ]] || fail "'$label' exited $status, expected 1"
    [[ $(wc -l <"$work/stderr") -eq 1 ]] || fail "'$label' printed: $(cat "$work/stderr")"
    grep -q -F -e "$expected" "$work/stderr" ||
        fail "'$label' stderr lacks '$expected': $(cat "$work/stderr")"
    diff -u "$work/before" "$work/after" >"$work/diff" ||
        fail "'$label' changed the folder: $(cat "$work/diff")"
done

# --- a symbolic link as the output: what it leads to is written, the link stays -----------------
rm -rf -- "$work/run"
mkdir -- "$work/run"
(
    cd "$work/run" || exit 1
    mkdir real
    echo old >real/out.gif
    ln -s real/out.gif link.gif
    "$qmzconv" export "$inputs/clip.qmz" link.gif
) || fail "export through a link failed"
[[ -L $work/run/link.gif && $(readlink "$work/run/link.gif") == real/out.gif ]] ||
    fail "export through a link did not keep the link"
[[ $(head -c 3 "$work/run/real/out.gif") == GIF ]] || fail "export through a link wrote no GIF"
[[ $(ls -A "$work/run/real") == out.gif ]] || fail "export through a link left: $(ls -A "$work/run/real")"

# --- thumbnail: what it writes, and how ---------------------------------------------------------
# A PNG of our own is replaced whole by a rename (a new file, never written into); a link keeps
# leading to the file it led to; an empty file handed over by a thumbnail service, which reads the
# picture back through the descriptor it holds (as tumbler does), is written in place.
rm -rf -- "$work/run"
mkdir -- "$work/run"
(
    cd "$work/run" || exit 1
    cp "$inputs/clip.qmz" .
    echo "old picture" >old.png
    old_inode=$(stat -c %i old.png)
    "$qmzconv" thumbnail clip.qmz old.png || fail "thumbnail over old.png failed"
    [[ $(head -c 4 old.png | tail -c 3) == PNG && $(stat -c %i old.png) != "$old_inode" ]] ||
        fail "thumbnail did not replace old.png by a new file"
    mkdir real
    echo "old picture" >real/pic.png
    ln -s real/pic.png link.png
    "$qmzconv" thumbnail clip.qmz link.png || fail "thumbnail through a link failed"
    [[ -L link.png && $(head -c 4 real/pic.png | tail -c 3) == PNG ]] ||
        fail "thumbnail through a link did not keep the link and write where it leads"
    : >handed.png
    exec 3<handed.png
    "$qmzconv" thumbnail clip.qmz handed.png || fail "thumbnail into a handed-over file failed"
    [[ $(head -c 4 <&3 | tail -c 3) == PNG ]] ||
        fail "the picture cannot be read back through a descriptor held on the handed-over file"
    exec 3<&-
    [[ $(ls -A) == $'clip.qmz\nhanded.png\nlink.png\nold.png\nreal' && $(ls -A real) == pic.png ]] ||
        fail "thumbnail left: $(ls -A . real)"
)

# --- a full disk, or the file size limit (ulimit -f, in blocks of 1024 bytes) ---------------------
# Each case: what the folder holds first | the command, run with a limit too small for its output.
# It must fail with the system's reason on one line (not be killed by SIGXFSZ), leave no temporary
# folder, and leave the person's files as they were: a handed-over file empty again.
"$qmzmake" --pattern random --height 64 --frames 4 "$inputs/noise.qmz" >/dev/null ||
    fail "could not make noise.qmz"
limit_cases=(
    "echo old >out.png|qmzconv thumbnail -s 1024 noise.qmz out.png"
    ": >out.png|qmzconv thumbnail -s 1024 noise.qmz out.png"
    "echo old >out.mkv|qmzconv export long.qmz out.mkv"
    "echo old >out-00002.png|qmzconv export noise.qmz out.png"
    "echo old >out.qmz|qmzmake --height 255 --frames 1000 out.qmz"
)
for case in "${limit_cases[@]}"; do
    IFS='|' read -r setup command <<<"$case"
    read -r -a args <<<"$command"
    program=$qmzconv
    [[ ${args[0]} == qmzmake ]] && program=$qmzmake
    rm -rf -- "$work/run"
    mkdir -- "$work/run"
    (
        cd "$work/run" || exit 1
        ln -s "$inputs/noise.qmz" "$inputs/long.qmz" .
        eval "$setup"
        snapshot >"$work/before"
        (ulimit -f 4 && exec "$program" "${args[@]:1}") >/dev/null 2>"$work/stderr"
        echo $? >"$work/status"
        snapshot >"$work/after"
    )
    status=$(cat "$work/status")
    [[ $status -eq 1 ]] || fail "'$command' over the size limit exited $status, expected 1"
    grep -q -F "File too large" "$work/stderr" && [[ $(wc -l <"$work/stderr") -eq 1 ]] ||
        fail "'$command' over the size limit said: $(cat "$work/stderr")"
    diff -u "$work/before" "$work/after" >"$work/diff" ||
        fail "'$command' over the size limit changed the folder: $(cat "$work/diff")"
done

# --- links to another file system ----------------------------------------------------------------
# The temporary folder goes where the files really go: beside the frames of a PNG export, whose
# name may be a link elsewhere, and beside the file a link as the output leads to.
rm -rf -- "$work/run" "$shm"/*
mkdir -- "$work/run"
(
    cd "$work/run" || exit 1
    echo old >"$shm/elsewhere.png"
    ln -s "$shm/elsewhere.png" out.png
    echo old >"$shm/real.gif"
    ln -s "$shm/real.gif" link.gif
    "$qmzconv" export --frames 1-2 "$inputs/clip.qmz" out.png 2>"$work/stderr" ||
        fail "PNG export named by a link to another file system: $(cat "$work/stderr")"
    "$qmzconv" export "$inputs/clip.qmz" link.gif 2>"$work/stderr" ||
        fail "export through a link to another file system: $(cat "$work/stderr")"
    [[ $(ls -A) == $'link.gif\nout-00001.png\nout-00002.png\nout.png' ]] ||
        fail "exports across file systems left: $(ls -A)"
    [[ $(ls -A "$shm") == $'elsewhere.png\nreal.gif' && $(head -c 3 "$shm/real.gif") == GIF ]] ||
        fail "export through a link to another file system left: $(ls -A "$shm")"
)
rm -f -- "$shm"/*

# --- long paths ----------------------------------------------------------------------------------
# Makes the folders of a path of exactly $1 bytes (folders of 200-byte names, then one shorter)
# below $work/run, and prints it.
long_folder() {
    local path=$work/run
    while (($1 - ${#path} > 210)); do path+=/$(printf 'd%.0s' {1..200}); done
    path+=/$(printf 'e%.0s' $(seq $(($1 - ${#path} - 1))))
    mkdir -p -- "$path" && echo "$path"
}
path_max=$(($(getconf PATH_MAX /) - 1))
# ".qmzconv-<8 digits>.tmp/" and the longest name inside it (16), beside the output's folder.
room=$((1 + 1 + 7 + 1 + 8 + 4 + 1 + 16))
rm -rf -- "$work/run"
mkdir -- "$work/run"
fits=$(long_folder $((path_max - room)))/out.gif
"$qmzconv" export "$inputs/clip.qmz" "$fits" 2>"$work/stderr" ||
    fail "export to a path of ${#fits} bytes, which leaves room for the temporaries: $(cat "$work/stderr")"
[[ $(ls -A "$(dirname "$fits")") == out.gif ]] || fail "export to a long path left: $(ls -A "$(dirname "$fits")")"
rm -rf -- "$work/run"
mkdir -- "$work/run"
too_long=$(long_folder $((path_max - room + 1)))/out.gif
"$qmzconv" export "$inputs/clip.qmz" "$too_long" 2>"$work/stderr"
status=$?
[[ $status -eq 1 ]] || fail "export to a path too long for the temporaries exited $status"
grep -q -F "out.gif: its path is ${#too_long} bytes long; the temporary files written beside it need" "$work/stderr" ||
    fail "export to a path too long for the temporaries said: $(cat "$work/stderr")"
[[ -z $(ls -A "$(dirname "$too_long")") ]] || fail "export to a too long path left: $(ls -A "$(dirname "$too_long")")"

# --- on the disk before it is in place: the file is flushed before its rename, its folder after ----
# Seen in the system calls (strace -y names the file behind each descriptor). Each case: the
# program and its arguments, then the names that must appear in the run's folder.
sync_cases=(
    "qmzmake --frames 2 out.qmz|out.qmz"
    "qmzconv export clip.qmz out.gif|out.gif"
    "qmzconv import clip.mkv out.qmz|out.qmz"
    "qmzconv export clip.qmz out.png --frames 1-2|out-00001.png out-00002.png"
)
if command -v strace >/dev/null; then
    for case in "${sync_cases[@]}"; do
        IFS='|' read -r command targets <<<"$case"
        read -r -a args <<<"$command"
        program=$qmzconv
        [[ ${args[0]} == qmzmake ]] && program=$qmzmake
        rm -rf -- "$work/run"
        mkdir -- "$work/run"
        cp "$inputs/clip.qmz" "$inputs/clip.mkv" "$work/run"
        # LeakSanitizer cannot work under ptrace; the other runs here check for leaks.
        (cd "$work/run" && ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
            strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 \
            -o "$work/trace" "$program" "${args[@]:1}" >/dev/null 2>&1) ||
            { fail "'$command' under strace failed"; continue; }
        for target in $targets; do
            # Every rename onto the target moves a file that was flushed before it; the folder
            # is flushed after the last rename onto any target.
            awk -v target="$target" -v folder="$work/run" '
                /fsync\(|fdatasync\(/ {
                    match($0, /<[^>]*>/); path = substr($0, RSTART + 1, RLENGTH - 2)
                    synced[path] = NR
                    if (path == folder && renamed) folder_synced = 1
                }
                /rename/ && index($0, "\"" target "\") = 0") {
                    split($0, quoted, "\""); from = quoted[2]
                    renamed = 1; folder_synced = 0
                    if (!((folder "/" from) in synced)) { print "unflushed " from; bad = 1 }
                }
                END {
                    if (!renamed) print "no rename onto " target
                    else if (!folder_synced) print "folder not flushed after the rename"
                    exit !(renamed && folder_synced && !bad)
                }' "$work/trace" >"$work/sync" ||
                fail "'$command' ($target): $(cat "$work/sync")"
        done
    done
else
    fail "strace is missing (scripts/deps.sh installs it)"
fi

# --- signals ------------------------------------------------------------------------------------
# Waits (for at most a minute, which only a broken program reaches) until `test_args` holds.
wait_for() {
    for _ in $(seq 600); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}
# True once a temporary folder in $1 holds a data file that has something in it.
writing_in() {
    compgen -G "$1/.*.tmp/*" >/dev/null &&
        [[ -n $(find "$1" -path "$1/.*.tmp/*" -size +0 -name '*.*' ! -name 'lock*' 2>/dev/null) ]]
}

# True while process $1 has not ended (a process that has ended but is not yet waited for still
# takes signals without complaint). Read without starting a process, so that signals sent in a
# loop follow each other within microseconds, as during the clean-up they must not cut short.
running() {
    local pid comm state
    { read -r pid comm state _ </proc/"$1"/stat; } 2>/dev/null && [[ $state != Z ]]
}

# Starts the named long run in $work/run as a child of this shell; sets $pid.
start_long_run() {
    rm -rf -- "$work/run"
    mkdir -- "$work/run"
    case $1 in
    import)
        (cd "$work/run" && exec "$qmzconv" import "$inputs/long.mkv" out.qmz 2>"$work/stderr") &
        ;;
    export)
        (cd "$work/run" && exec "$qmzconv" export "$inputs/long.qmz" out.mkv 2>"$work/stderr") &
        ;;
    qmzmake)
        # The file size limit only matters if the signal is not heeded: the run then ends on it
        # rather than filling the disk.
        (cd "$work/run" && ulimit -f 4000000 &&
            exec "$qmzmake" --height 255 --frames 2147483647 out.qmz >/dev/null 2>"$work/stderr") &
        ;;
    esac
    pid=$!
    pids+=("$pid")
}

# Each case: the run, the signal, how many times it is sent (many: as fast as the shell can until
# the program ends, which catches a handler that lets a second one kill it during its clean-up).
signal_cases=(
    "import INT 1" "export TERM 1" "import HUP 1" "export QUIT 1"
    "qmzmake INT 1" "qmzmake TERM 1" "qmzmake HUP 1" "qmzmake QUIT 1"
    "export TERM many" "qmzmake INT many" "import HUP many"
)
# Import takes only regular files. Two minutes of video with a new picture at every tick keep an
# import busy for seconds, long after it has started writing.
if command -v ffmpeg >/dev/null &&
    ffmpeg -v error -nostdin -f lavfi -i testsrc2=s=256x192:r=13 -t 120 -c:v mpeg4 -q:v 5 \
        -y "$inputs/long.mkv"; then
    for case in "${signal_cases[@]}"; do
        read -r kind signal times <<<"$case"
        start_long_run "$kind"
        wait_for writing_in "$work/run" || fail "$case: the run never started writing"
        if [[ $times == many ]]; then
            while running "$pid"; do kill "-$signal" "$pid" 2>/dev/null; done
        else
            kill "-$signal" "$pid"
        fi
        wait "$pid" 2>/dev/null
        status=$?
        expected=$((128 + $(kill -l "$signal")))
        [[ $status -eq $expected ]] || fail "$case: exited $status, expected $expected"
        grep -q -F "out.$([[ $kind == export ]] && echo mkv || echo qmz): interrupted; nothing written" \
            "$work/stderr" || fail "$case: message: $(cat "$work/stderr")"
        [[ -z $(ls -A "$work/run") ]] || fail "$case: left $(ls -A "$work/run")"
    done
else
    fail "ffmpeg is missing (scripts/deps.sh installs it) or could not make the long video"
fi

# A script's background job: its shell starts it with SIGINT ignored, which it keeps; SIGTERM
# still stops it cleanly. The INT goes first, so a run that took it would end with 130.
rm -rf -- "$work/run"
mkdir -- "$work/run"
(
    cd "$work/run" || exit 1
    bash -c 'ulimit -f 4000000; "$1" --height 255 --frames 2147483647 out.qmz >/dev/null 2>"$2" &
             echo $! >"$3"; wait $!; echo $? >"$4"' _ \
        "$qmzmake" "$work/stderr" "$work/bg.pid" "$work/bg.status"
) &
script_pid=$!
pids+=("$script_pid")
wait_for test -s "$work/bg.pid" && bg_pid=$(cat "$work/bg.pid") && pids+=("$bg_pid")
if wait_for writing_in "$work/run"; then
    kill -INT "$bg_pid"
    kill -TERM "$bg_pid"
    wait "$script_pid"
    [[ $(cat "$work/bg.status") == 143 ]] ||
        fail "background job: exited $(cat "$work/bg.status"), expected 143 (SIGTERM; SIGINT ignored)"
    [[ -z $(ls -A "$work/run") ]] || fail "background job left $(ls -A "$work/run")"
else
    fail "background job never started writing"
fi

# --- signals in every phase ----------------------------------------------------------------------
# A PNG export of a 2^40-byte file of one-row frames (1.4 billion frames) plans in bounded memory
# and starts writing at once; SIGINT then stops it with nothing left.
truncate -s $((1 << 40)) "$inputs/vast.qmz" && printf '\x01' | dd of="$inputs/vast.qmz" bs=1 seek=32 conv=notrunc status=none ||
    fail "could not make vast.qmz"
rm -rf -- "$work/run"
mkdir -- "$work/run"
(cd "$work/run" && exec "$qmzconv" export "$inputs/vast.qmz" out.png 2>"$work/stderr") &
pid=$!
pids+=("$pid")
if wait_for writing_in "$work/run"; then
    peak=$(awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status)
    ((peak < 1024 * 1024)) || fail "the PNG export of vast.qmz reached ${peak} kB before its first frame"
    kill -INT "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    [[ $status -eq 130 ]] || fail "the PNG export of vast.qmz exited $status on SIGINT, expected 130"
    [[ -z $(ls -A "$work/run") ]] || fail "the PNG export of vast.qmz left $(ls -A "$work/run")"
else
    fail "the PNG export of vast.qmz never started writing: $(cat "$work/stderr")"
    kill -KILL "$pid" 2>/dev/null
fi

# A signal in a phase without frames: strace sends it as the named system call is entered (the
# planning's listing of the frames' folder, a thumbnail's flush before its rename). The run must
# end by it, saying so, with the person's files as they were and nothing of its own left. (SIGTERM:
# the run is a background job of this script, which ignores SIGINT.)
# Each case: the system calls | the signal | only those on this path (strace -P; the program's
# libraries list folders of their own at start) | the command.
phase_cases=(
    "getdents64|TERM|RUN|qmzconv export clip.qmz out.png"
    "fsync|TERM||qmzconv thumbnail clip.qmz out.png"
)
# Runs qmzconv ARGS in a fresh $work/run that the function SETUP fills, under strace, which sends
# SIGNAL as the WHENth of the system calls CALLS is entered (only those on the paths of
# $strace_paths, when set). Leaves the exit status in $work/status, what the run said in
# $work/stderr, and the folder before and after it in $work/before and $work/after.
strace_paths=()
signalled_run() { # CALLS WHEN SIGNAL SETUP ARGS...
    local calls=$1 when=$2 signal=$3 setup=$4
    shift 4
    rm -rf -- "$work/run"
    mkdir -- "$work/run"
    (
        cd "$work/run" || exit 1
        "$setup"
        snapshot >"$work/before"
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -o /dev/null \
            "${strace_paths[@]}" -e trace="$calls" -e inject="$calls:signal=$signal:when=$when" \
            "$qmzconv" "$@" 2>"$work/stderr" &
        wait $! 2>/dev/null
        echo $? >"$work/status"
        snapshot >"$work/after"
    )
}

# Checks that the signalled run WHAT ended by SIGNAL and left its folder as it found it.
check_stopped_cleanly() { # WHAT SIGNAL
    local expected=$((128 + $(kill -l "$2")))
    [[ $(cat "$work/status") -eq $expected ]] ||
        fail "$1: exited $(cat "$work/status"), expected $expected: $(cat "$work/stderr")"
    diff -u "$work/before" "$work/after" >"$work/diff" ||
        fail "$1: changed the folder: $(cat "$work/diff")"
}

input_and_earlier_outputs() {
    cp "$inputs/clip.qmz" .
    echo old >out.png
    echo old >out-00001.png
}

if command -v strace >/dev/null; then
    for case in "${phase_cases[@]}"; do
        IFS='|' read -r calls signal only command <<<"$case"
        read -r -a args <<<"$command"
        strace_paths=()
        [[ $only == RUN ]] && strace_paths=(-P "$(realpath "$work")/run")
        signalled_run "$calls" 1 "$signal" input_and_earlier_outputs "${args[@]:1}"
        what="'$command' with SIG$signal at $calls"
        check_stopped_cleanly "$what" "$signal"
        grep -q -F "out.png: interrupted; nothing written" "$work/stderr" ||
            fail "$what said: $(cat "$work/stderr")"
    done
    strace_paths=()
fi

# --- stopped while a PNG export's frames move in ------------------------------------------------
# strace sends the signal as the Nth rename is entered (the lock's is the first, then one per
# frame), so the run is asked to stop just after that frame has landed, with others still to come.
# It must take back every frame it moved, new or replacing an earlier one, put the earlier ones
# back, remove its folder and say it wrote nothing.
# Each case: the earlier frames in the folder | the rename the signal comes at | the signal.
move_cases=(
    "|2|TERM"
    "|3|TERM"
    "|6|HUP"
    "1 2 3|3|TERM"
    "1 2 3|5|TERM"
    "2 4 6|4|HUP"
)
earlier_frames() {
    local i
    for i in $earlier; do echo "old $i" >"out-0000$i.png"; done
}

if command -v strace >/dev/null; then
    for case in "${move_cases[@]}"; do
        IFS='|' read -r earlier when signal <<<"$case"
        signalled_run rename,renameat,renameat2 "$when" "$signal" earlier_frames \
            export "$inputs/clip.qmz" out.png
        what="SIG$signal at rename $when with earlier frames '$earlier'"
        check_stopped_cleanly "$what" "$signal"
        [[ $(cat "$work/stderr") == "qmzconv: out.png: interrupted; nothing written" ]] ||
            fail "$what: said: $(cat "$work/stderr")"
    done
fi

# --- killed while a PNG export replaces frames --------------------------------------------------
# strace kills the run as the named system call is entered: while the frames move in (the Nth
# rename: the lock's is the first), or once they all have and what it kept is being removed. The
# next run beside it removes a folder whose work was done, and leaves one holding the only copies
# of earlier frames, saying where they are: each under its own name.
kill_cases=(
    "rename,renameat,renameat2|3|the earlier files it had set aside are in"
    "unlink,unlinkat|1|removed"
)
if command -v strace >/dev/null; then
    for case in "${kill_cases[@]}"; do
        IFS='|' read -r calls when expected <<<"$case"
        rm -rf -- "$work/run"
        mkdir -- "$work/run"
        (
            cd "$work/run" || exit 1
            for i in 1 2 3; do echo "old $i" >"out-0000$i.png"; done
            # In the background, so that the shell does not report the kill.
            ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -o /dev/null \
                -e trace="$calls" -e inject="$calls:signal=KILL:when=$when" \
                "$qmzconv" export --frames 1-3 "$inputs/clip.qmz" out.png 2>/dev/null &
            wait $! 2>/dev/null
            left=$(compgen -G ".qmzconv-*.tmp")
            [[ -n $left ]] || fail "killed at $calls $when: no folder left"
            "$qmzconv" export "$inputs/clip.qmz" next.gif 2>"$work/stderr"
            grep -q -F "$expected" "$work/stderr" ||
                fail "killed at $calls $when: the next run said: $(cat "$work/stderr")"
            if [[ $expected == removed ]]; then
                [[ ! -e $left ]] || fail "killed at $calls $when: $left is still there"
            else
                [[ $(cat "$left/kept/out-00001.png" "$left/kept/out-00002.png") == $'old 1\nold 2' ]] ||
                    fail "killed at $calls $when: kept $(ls -A "$left/kept")"
            fi
        )
    done
fi

# --- a folder left by a killed run is removed by the next run beside it -------------------------
for kind in qmzmake export; do
    start_long_run "$kind"
    wait_for writing_in "$work/run" || fail "killed $kind: never started writing"
    left=$(cd "$work/run" && compgen -G ".*.tmp")
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    [[ -n $left && -d $work/run/$left ]] || fail "killed $kind: no folder left to clean up"
    if [[ $kind == qmzmake ]]; then
        (cd "$work/run" && "$qmzmake" --frames 2 next.qmz >"$work/stdout" 2>"$work/stderr")
    else
        (cd "$work/run" && "$qmzconv" export "$inputs/clip.qmz" next.gif 2>"$work/stderr")
    fi
    grep -q -F "removed './$left', left behind by a run that was killed" "$work/stderr" ||
        fail "killed $kind: the next run did not say it removed $left: $(cat "$work/stderr")"
    [[ $(ls -A "$work/run") == next.@(qmz|gif) ]] || fail "killed $kind: left $(ls -A "$work/run")"
done

exit_if_failed
echo "all output safety checks passed"
