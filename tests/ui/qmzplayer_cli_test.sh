#!/usr/bin/env bash
# Runs the real qmzplayer with arguments that must be answered before any window: help, version
# and mistakes. All run with no display at all, so an answer that needed one would show as the
# "no display" failure instead. Usage: qmzplayer_cli_test.sh PATH_TO_QMZPLAYER
set -uo pipefail

if [[ $# -ne 1 || ! -x $1 ]]; then
    echo "usage: $0 PATH_TO_QMZPLAYER" >&2
    exit 2
fi
player=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/qmzplayer_cli_test.XXXXXX") || exit 1
trap 'rm -rf -- "$work"' EXIT

source "$(cd "$(dirname "$0")/../support" && pwd)/checks.sh"

# The player's settings and runtime files in the test's folder: without a session's runtime
# folder Qt would make /tmp/runtime-<user> and leave it behind.
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -m 700 -- "$XDG_RUNTIME_DIR"

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$player" "$@" \
        >"$work/stdout" 2>"$work/stderr"
    status=$?
}

# --- help and version: standard output, exit 0 ------------------------------------------------
for help in --help -h "clip.qmz --help"; do
    read -r -a args <<<"$help"
    run "${args[@]}"
    [[ $status -eq 0 ]] || fail "'$help' exited $status, expected 0: $(cat "$work/stderr")"
    [[ $(head -1 "$work/stdout") == "Usage: qmzplayer [OPTION]... [FILE]" ]] ||
        fail "'$help' printed no usage line: $(head -3 "$work/stdout")"
    for part in "Quimzel player" --help --version; do
        grep -q -F -e "$part" "$work/stdout" || fail "'$help' does not mention $part"
    done
    [[ -s $work/stderr ]] && fail "'$help' wrote to stderr: $(cat "$work/stderr")"
done

run --version
[[ $status -eq 0 ]] || fail "--version exited $status, expected 0: $(cat "$work/stderr")"
head -1 "$work/stdout" | grep -q -x -E 'qmzplayer \(Quimzel player\) [0-9]+\.[0-9]+\.[0-9]+' ||
    fail "--version's first line is '$(head -1 "$work/stdout")'"
grep -q -F "GPL-3.0-or-later" "$work/stdout" || fail "--version does not name the licence"
[[ -s $work/stderr ]] && fail "--version wrote to stderr: $(cat "$work/stderr")"

# --- mistakes: exit 2, a line on stderr naming the problem and the hint every program gives ----
# Each line: the text the message must contain, then the arguments.
bad_cases=(
    "unknown option '--bogus'|--bogus"
    "unknown option '-x'|clip.qmz -x"
    "unknown option '--version=2'|--version=2"
    "more than one file given ('a.qmz' and 'b.qmz')|a.qmz b.qmz"
    "needs a value|clip.qmz -style"
    "takes its value as the next argument: '-platform xcb'|-platform=xcb clip.qmz"
    "takes its value as the next argument: '-display :0'|-display=:0"
)
check_usage_errors qmzplayer "" "${bad_cases[@]}"

# --- a good command line still needs a display for the window ---------------------------------
run clip.qmz
[[ $status -eq 1 ]] || fail "'clip.qmz' without a display exited $status, expected 1"
grep -q -F "no display" "$work/stderr" || fail "'clip.qmz' without a display: $(cat "$work/stderr")"
# The player's own two lines, with none of Qt's about the plugins it tried before them.
[[ $(wc -l <"$work/stderr") -eq 2 && $(head -1 "$work/stderr") == "qmzplayer: "* ]] ||
    fail "'clip.qmz' without a display printed more than its own message: $(cat "$work/stderr")"

# --- a display that is not there: the same plain message and exit 1, not Qt's abort -----------
display=79
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:$display "$player" clip.qmz \
    >"$work/stdout" 2>"$work/stderr"
status=$?
[[ $status -eq 1 ]] || fail "DISPLAY=:$display exited $status, expected 1: $(cat "$work/stderr")"
grep -q -F "no display could be opened (DISPLAY is \":$display\")" "$work/stderr" ||
    fail "DISPLAY=:$display: $(cat "$work/stderr")"
grep -q -i "reinstall" "$work/stderr" && fail "DISPLAY=:$display: Qt's advice is shown: $(cat "$work/stderr")"
[[ $(wc -l <"$work/stderr") -eq 2 ]] ||
    fail "DISPLAY=:$display printed more than the player's own message: $(cat "$work/stderr")"

# --- a platform that needs no display runs without one: it is still running when stopped ------
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 3 "$player" -platform offscreen \
    >"$work/stdout" 2>"$work/stderr"
status=$?
[[ $status -eq 124 ]] ||
    fail "'-platform offscreen' without a display exited $status, expected to run: $(cat "$work/stderr")"

exit_if_failed
echo "all qmzplayer command-line checks passed"
