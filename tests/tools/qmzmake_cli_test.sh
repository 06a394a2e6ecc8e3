#!/usr/bin/env bash
# Runs the real qmzmake executable the way a person or a script would, checking exit codes,
# messages and what ends up on disk. Usage: qmzmake_cli_test.sh PATH_TO_QMZMAKE
set -uo pipefail

if [[ $# -ne 1 || ! -x $1 ]]; then
    echo "usage: $0 PATH_TO_QMZMAKE" >&2
    exit 2
fi
qmzmake=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/qmzmake_cli_test.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

# Each run gets an empty folder as its working directory, so anything it leaves behind shows.
run() {
    rm -rf -- "$work/run"
    mkdir -- "$work/run"
    (cd "$work/run" && "$qmzmake" "$@" >"$work/stdout" 2>"$work/stderr")
    status=$?
}

# --- help -------------------------------------------------------------------------------------
for help in --help -h; do
    run "$help"
    [[ $status -eq 0 ]] || fail "$help exited $status, expected 0"
    for option in --height --frames --extra-blocks --tail --pattern --seed --help --version \
        testcard random gradient solid SIGHUP SIGTERM read-only; do
        grep -q -e "$option" "$work/stdout" || fail "$help does not mention $option"
    done
    [[ -s $work/stderr ]] && fail "$help wrote to stderr: $(cat "$work/stderr")"
    [[ -z $(ls -A "$work/run") ]] || fail "$help created files"
    # A person's help names no file of the project's sources.
    source_names=$(grep -n -E '(^|[ (])(bench|tools|tests|docs|cli|video|player|ui|web|fuzz|scripts)/|[a-z_]+\.(cpp|h|sh|cmake)\b' "$work/stdout")
    [[ -z $source_names ]] || fail "$help names source files: $source_names"
done

run --version
[[ $status -eq 0 ]] || fail "--version exited $status, expected 0"
head -1 "$work/stdout" | grep -q -x -E 'qmzmake \(Quimzel player\) [0-9]+\.[0-9]+\.[0-9]+' ||
    fail "--version's first line is '$(head -1 "$work/stdout")'"
[[ -s $work/stderr ]] && fail "--version wrote to stderr: $(cat "$work/stderr")"

# --- bad arguments: exit 2, a message naming the problem, a hint, and no file -----------------
# Each line: the text the message must contain, then the arguments.
bad_cases=(
    "--height|--height 256 out.qmz"
    "--height|--height -1 out.qmz"
    "--height|--height= out.qmz"
    "--height|--height=12x out.qmz"
    "--frames|--frames x out.qmz"
    "--frames|--frames 2147483648 out.qmz"
    "--frames|--frames +5 out.qmz"
    "--extra-blocks|--extra-blocks 65536 out.qmz"
    "--seed|--seed 4294967296 out.qmz"
    "--seed|--seed 99999999999999999999999 out.qmz"
    "--tail|--height 192 --tail 49664 out.qmz"
    "--tail|--tail 512 --height 0 out.qmz"
    "--pattern|--pattern noise out.qmz"
    "--bogus|--bogus out.qmz"
    "-x|-x out.qmz"
    "needs a value|out.qmz --height"
    "no output|--height 10"
    "no output|"
    "more than one output|a.qmz b.qmz"
)
check_usage_errors qmzmake "$work/run" "${bad_cases[@]}"

# --- a good run makes a file of exactly the expected size and header ---------------------------
run --height 192 --frames 20 --extra-blocks 3 --tail 10 --pattern random --seed 5 out.qmz
[[ $status -eq 0 ]] || fail "good run exited $status: $(cat "$work/stderr")"
expected_size=$((512 + 3 * 512 + 20 * (512 + 256 * 192) + 10))
actual_size=$(stat -c %s "$work/run/out.qmz" 2>/dev/null || echo missing)
[[ $actual_size == "$expected_size" ]] ||
    fail "good run made $actual_size bytes, expected $expected_size"
[[ $(ls -A "$work/run") == out.qmz ]] || fail "good run left extra files: $(ls -A "$work/run")"
# Little-endian 3 at byte 16 and 192 at byte 32.
header=$(od -A n -t u1 -j 16 -N 17 "$work/run/out.qmz" | tr -s ' \n' ' ')
[[ $header == " 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 192 " ]] ||
    fail "header bytes 16-32 are '$header'"

# --name=VALUE and "--" before an output that starts with a dash.
run --height=0 --frames=3 -- -dash.qmz
[[ $status -eq 0 ]] || fail "--name=VALUE run exited $status: $(cat "$work/stderr")"
actual_size=$(stat -c %s "$work/run/-dash.qmz" 2>/dev/null || echo missing)
[[ $actual_size == $((512 + 3 * 512)) ]] || fail "--name=VALUE run made $actual_size bytes"

# Defaults: 100 frames of height 192.
run out.qmz
actual_size=$(stat -c %s "$work/run/out.qmz" 2>/dev/null || echo missing)
[[ $status -eq 0 && $actual_size == $((512 + 100 * (512 + 256 * 192))) ]] ||
    fail "default run exited $status and made $actual_size bytes"

# --- I/O failure: exit 1 with the path and the reason -----------------------------------------
run --frames 2 missing-folder/out.qmz
[[ $status -eq 1 ]] || fail "write into a missing folder exited $status, expected 1"
grep -q -F "missing-folder/out.qmz" "$work/stderr" || fail "I/O error lacks the path"
grep -q -F "No such file or directory" "$work/stderr" || fail "I/O error lacks the reason"
[[ -z $(ls -A "$work/run") ]] || fail "failed write created files"

exit_if_failed
echo "all qmzmake command-line checks passed"
